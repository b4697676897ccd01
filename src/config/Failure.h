#pragma once

#include <QString>
#include <stdexcept>

// An error passed up to the operation that reports it to the user.
class Failure : public std::runtime_error {
  public:
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()), text(message) {}
    const QString& message() const { return text; }

  private:
    QString text;
};
