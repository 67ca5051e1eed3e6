#pragma once
// The three scripts that read the page's centre (element "xycenter") and hand it back
// through the page's app object.

#include <QString>

QString CloseCentreScript();          // ends in app.closeForm(centre)
QString CentreReportScript();         // ends in app.centerChanged(centre)
QString PositionSaveScript(int n);    // ends in app.setPointNumber(n + "|" + centre)

// The script text of a call of the page function name with text arguments, each written as
// a single-quoted literal that no text can end or break.
QString MapFunctionCallScript(const QString& name, const QStringList& args);
QString ScriptStringLiteral(const QString& text);
// The same call, made only when the page defines the function: pages that know nothing of
// it load and run as before.
QString OptionalMapFunctionCallScript(const QString& name, const QStringList& args);
