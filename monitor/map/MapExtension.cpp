#include "monitor/map/MapExtension.h"

#include <QFile>

void TCustomExtension::mousemove(const QString& data) { Q_EMIT processMessage(QStringLiteral("mousemove"), data); }
// The page's click reaches the window under the name "click".
void TCustomExtension::mouseclick(const QString& data) { Q_EMIT processMessage(QStringLiteral("click"), data); }
void TCustomExtension::centerChanged(const QString& data) { Q_EMIT processMessage(QStringLiteral("centerChanged"), data); }
void TCustomExtension::setPointNumber(const QString& data) { Q_EMIT processMessage(QStringLiteral("setPointNumber"), data); }
void TCustomExtension::closeForm(const QString& data) { Q_EMIT processMessage(QStringLiteral("closeForm"), data); }
void TCustomExtension::loadpolygon(const QString& data) { Q_EMIT processMessage(QStringLiteral("loadpolygon"), data); }

namespace {

// Runs inside the same function scope as qwebchannel.js, so the page's global scope gains
// only window.app. The transport object may appear a moment after the document is created;
// until the channel is up, calls wait in order in `pending`.
const char kBootstrap[] = R"JS(
  var names = ['mousemove', 'mouseclick', 'centerChanged', 'setPointNumber', 'closeForm', 'loadpolygon'];
  var pending = [];
  var target = null;
  var app = {};
  names.forEach(function (name) {
    app[name] = function (data) {
      var text = (data === undefined || data === null) ? '' : String(data);
      if (target)
        target[name](text);
      else
        pending.push([name, text]);
    };
  });
  window.app = app;
  var tries = 0;
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      if (++tries < 400)
        setTimeout(connect, 5);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var ext = channel.objects.TCustomExtension;
      for (var i = 0; i < pending.length; ++i)
        ext[pending[i][0]](pending[i][1]);
      pending = [];
      target = ext;
    });
  }
  connect();
)JS";

} // namespace

QString AppObjectScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString channelLibrary;
    if (file.open(QIODevice::ReadOnly))
        channelLibrary = QString::fromUtf8(file.readAll());
    return QStringLiteral("(function () {\n") + channelLibrary + QStringLiteral("\n")
        + QString::fromUtf8(kBootstrap) + QStringLiteral("})();\n");
}
