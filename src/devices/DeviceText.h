#pragma once

#include <QByteArray>
#include <QString>

// Text for a device in its code page (GB18030 by default, which covers ASCII and GB2312).
// Characters the code page lacks become '?'.
QByteArray EncodeForDevice(const QString& text, const QString& codePage);
