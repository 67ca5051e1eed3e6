// The login dialog's controls: places, sizes, colours and captions.

#include "login/Tloginf.h"

#include "login/Authenticator.h"
#include "platform/CheckLamp.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>

namespace {

const QColor kBackground(138, 171, 221);
const QColor kBand(29, 72, 152);

// Sizes are in pixels rather than points, so the text keeps its proportion to the fixed pixel
// geometry of the controls when the screen's DPI differs.
QFont dialogFont(int pixels)
{
    QFont f(QStringLiteral("NanumGothic"));
    f.setPixelSize(pixels);
    return f;
}

// Masks each character of the password box with '*' whatever the platform's habit.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Only this hint is answered here; everything else goes to the base style, so the box
        // otherwise looks like any other line edit.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QLabel* fieldLabel(const QString& text, const QRect& place, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Without this a child widget leaves its background unpainted, and the Window colour set below
    // would not show.
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, kBand);
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    return label;
}

// A glass-style button. Its white caption sits on a pale yellow face, so the caption gets a
// thin dark outline to stay readable.
class GlassButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Paints in two passes: the style draws the face and border without a caption, then the
    // caption is drawn by hand as a path, which is what makes an outline possible.
    void paintEvent(QPaintEvent*) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        // Left in place, the text would be drawn once by the style and again below.
        option.text.clear();
        QPainter painter(this);
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

        const QFontMetricsF metrics(font());
        // The caption moves one pixel right and down while the button is pressed, so it seems to
        // sink with the face.
        const qreal shift = isDown() ? 1 : 0;
        // The origin of addText is the left end of the baseline, not a corner. With a height of
        // 40, an ascent of 15 and a descent of 5 the baseline lands at 25, so the text spans 10 to
        // 30 and is centred.
        const QPointF origin((width() - metrics.horizontalAdvance(text())) / 2 + shift,
                             (height() + metrics.ascent() - metrics.descent()) / 2 + shift);
        QPainterPath caption;
        caption.addText(origin, font(), text());
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the letter edge, so half of its 2.5 pixels falls inside the
        // letter. Filling afterwards covers that half and leaves about 1.25 pixels of outline; in
        // the reverse order the outline would eat into the letters.
        painter.strokePath(caption, QPen(QColor(120, 110, 30), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The caption colours are set here, since the style draws no text: the "color" entries in
        // the button's style sheet do not reach it, and a change of colour has to be made in this
        // line.
        painter.fillPath(caption, isEnabled() ? QColor(Qt::white) : QColor(230, 230, 230));
    }
};

QPushButton* glassButton(const QString& caption, const QRect& place, QWidget* parent)
{
    auto* button = new GlassButton(caption, parent);
    button->setGeometry(place);
    button->setFont(dialogFont(16));
    // A push button inside a dialog is auto-default unless told otherwise, and Enter would then
    // press it. Enter belongs to the dialog's event filter, so both buttons opt out.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; border: 1px solid rgb(190,190,90); border-radius: 4px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(255,255,210),"
        " stop:0.5 rgb(255,255,128), stop:1 rgb(235,235,100)); }"
        "QPushButton:pressed { background: rgb(235,235,100); }"
        "QPushButton:disabled { color: rgb(230,230,230); }"));
    return button;
}

} // namespace

// Creates every control the constructor connects afterwards. The widgets belong to the dialog or
// to a child of it, so they are deleted with it and need no cleanup of their own.
void Tloginf::buildControls()
{
    // Without a frame there is no title bar; the band at the top shows the title instead.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("로그인"));
    setFixedSize(400, 260);
    setFont(dialogFont(13));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 400, 40);
    Panel1->setAutoFillBackground(true);
    QPalette band = Panel1->palette();
    band.setColor(QPalette::Window, kBand);
    band.setColor(QPalette::WindowText, Qt::white);
    Panel1->setPalette(band);
    Label2 = new QLabel(QStringLiteral("고객관리 직원관제 사용자 인증"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(20, 0, 380, 40);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont title = Label2->font();
    title.setBold(true);
    Label2->setFont(title);

    // The columns line up by plain arithmetic: a label ends at 62 + 80 = 142, its box starts 6
    // pixels on at 148 and ends at 351. The right-hand lamp (214 + 137) and button (251 + 100) end
    // at 351 too, so a change to one needs the others to follow.
    Label1 = fieldLabel(QStringLiteral(" 아이디"), {62, 64, 80, 28}, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label3 = fieldLabel(QStringLiteral(" 비밀번호"), {62, 120, 80, 28}, this);
    Label3->setObjectName(QStringLiteral("Label3"));

    아이디 = new QLineEdit(this);
    아이디->setObjectName(QStringLiteral("아이디"));
    아이디->setGeometry(148, 64, 203, 28);
    아이디->setAccessibleName(QStringLiteral("아이디"));

    비밀번호 = new QLineEdit(this);
    비밀번호->setObjectName(QStringLiteral("비밀번호"));
    비밀번호->setGeometry(148, 120, 203, 28);
    비밀번호->setAccessibleName(QStringLiteral("비밀번호"));
    auto* starStyle = new StarPasswordStyle;
    // A widget does not take ownership of a style given to it, so the dialog is made its parent to
    // have it deleted.
    starStyle->setParent(this);
    비밀번호->setStyle(starStyle);
    비밀번호->setEchoMode(QLineEdit::Password);

    비밀번호저장 = new CheckLamp(QStringLiteral("비밀번호저장"), this);
    비밀번호저장->setObjectName(QStringLiteral("비밀번호저장"));
    비밀번호저장->setGeometry(62, 161, 137, 25);
    비밀번호저장->setAccessibleName(QStringLiteral("비밀번호 저장"));
    비밀번호저장->setChecked(false);

    보안로그인 = new CheckLamp(QStringLiteral("보안로그인"), this);
    보안로그인->setObjectName(QStringLiteral("보안로그인"));
    보안로그인->setGeometry(214, 161, 137, 25);
    보안로그인->setAccessibleName(QStringLiteral("보안 로그인"));
    // Ticked from the start; its state is passed to the request as the secure flag at each login.
    보안로그인->setChecked(true);

    취소버튼 = glassButton(QStringLiteral("취 소"), {62, 192, 100, 40}, this);
    취소버튼->setObjectName(QStringLiteral("취소버튼"));
    로그인버튼 = glassButton(QStringLiteral("로그인"), {251, 192, 100, 40}, this);
    로그인버튼->setObjectName(QStringLiteral("로그인버튼"));

    WebPost1 = new Authenticator(m_config, this);
    WebPost1->setObjectName(QStringLiteral("WebPost1"));

    // This order also serves Enter in the ID box, which moves to the next control: the password
    // box must stay directly behind it.
    setTabOrder(아이디, 비밀번호);
    setTabOrder(비밀번호, 비밀번호저장);
    setTabOrder(비밀번호저장, 보안로그인);
    setTabOrder(보안로그인, 취소버튼);
    setTabOrder(취소버튼, 로그인버튼);
}
