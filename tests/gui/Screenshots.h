// Grabs of widgets saved for the eye: <build>/screenshots/skin/<name>@<scale>x.png.
#pragma once

#include <QDir>
#include <QTest>
#include <QWidget>

inline void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(ORB_BINARY_DIR "/screenshots/skin");
    QDir().mkpath(folder);
    const QString scale = QString::number(widget.devicePixelRatioF());
    QVERIFY(widget.grab().save(QStringLiteral("%1/%2@%3x.png").arg(folder, name, scale)));
}
