#pragma once

#include <QString>

// A bank card number as the till keeps, stores and prints it: the first six and the last four
// digits, each digit between them a star; a number of fewer than 13 digits keeps its last four
// only. Only digits and stars count, so a masked number comes back as it is. The book masks every
// stored number the same way (MaskedCardNumber).
QString MaskedCardNumber(const QString& number);
