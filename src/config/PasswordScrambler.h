#pragma once

#include <QString>

// Substitution that keeps the server password in the configuration file from being read at a
// glance. It is not encryption: there is no key and no salt.
QString ScramblePassword(const QString& plain);
QString UnscramblePassword(const QString& scrambled);
