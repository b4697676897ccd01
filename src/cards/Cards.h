#pragma once

#include "data/RecordSet.h"

#include <QString>
#include <optional>

struct TerminalContext;

// The texts the member-card screens and the rules share.
namespace CardText {
inline const QString CommonCard = QStringLiteral("Common card");
inline const QString SavingCard = QStringLiteral("Saving card");
inline const QString MemberPrice = QStringLiteral("Consume at member price");
inline const QString UserDefined = QStringLiteral("User-define discount");
inline const QString TotalConsumption = QStringLiteral("Total consumption discount");
} // namespace CardText

// Looks a card up on the database of the work mode: by its number, then by telephone (the first
// row the database returns). card holds the row found.
bool FindCard(TerminalContext& ctx, const QString& code, RecordSet& card);

// The discount of the points band holding points (both ends included), 100 when none does.
double GetPointsDiscount(TerminalContext& ctx, double points);

// Why the found card cannot be put on a bill today (stopped, past its valid date); empty when it can.
QString CardRefusal(TerminalContext& ctx, const RecordSet& card);

// Whether the card asks for a password when selected (an empty password asks for none).
bool CardHasPassword(const RecordSet& card);

// Whether password is the card's, checked against the stored hash on the database of the work mode.
bool CardPasswordMatches(TerminalContext& ctx, const QString& cardsCode, const QString& password);
// Why no password can select the card: its stored password is not a hash (head office must set it
// again). Empty when a password can.
QString CardPasswordUnusable(TerminalContext& ctx, const QString& cardsCode);

// Puts the card on the bill: CurrentCard and the bill's DiscountMode.
void MakeCardCurrent(TerminalContext& ctx, const RecordSet& card);

// A card goes on a bill before its first line; the hint for a bill that has lines, else empty.
QString CardAttachRefusal(int billLines);

// The actions of the card selection dialog that write to the cards, each refused without its
// right, without a current card and off-net. A database error reading the right throws Failure.
enum class CardAction { AdjustPoints, TopUp, ChangePassword };
enum class CardActionCheck { Allowed, NoRight, NoCard, OffNet };
CardActionCheck CheckCardAction(TerminalContext& ctx, CardAction action);
QString CardActionHint(CardAction action, CardActionCheck check);

// A change to a card's points or balance: made by the book's function in one call (which checks
// the cashier's right, the figure and the card), then in the local copy.
struct CardChange {
    double before = 0;  // the committed value the change was added to
    double after = 0;   // the committed value now
    QString localError; // the local copy could not follow (the next download brings it)
};

// Adds value (negative lowers) to the card's points (the book's AdjustCardPoints: right 12, whole
// hundredths). Throws Failure with the book's reason when it refuses; nothing is changed then.
CardChange AdjustCardPoints(TerminalContext& ctx, const QString& cardsCode, double value);

// A top-up through the book's TopUpCard (right 16; above 0, whole cents, below the limit; a saving
// card): it records it in QTAddCardAmount under a number of its sequence (EndAmount = the balance
// before) and raises the balance by the same figure. An amount the money rule refuses
// (MoneyAmountRefusal) throws Failure with its reason before the book is asked; a refusal of the
// book throws Failure with its reason. Nothing is changed anywhere then.
CardChange TopUpCard(TerminalContext& ctx, const QString& cardsCode, double amount);

// Changing a card's password: the old one is checked against the hash stored on the server; the
// new one is stored hashed (an empty one stays empty, which only head office may store) through
// the book's ChangeCardPassword (right 17), then in the local copy. Database errors and the
// book's refusals throw Failure; a local failure leaves the server's change in place.
enum class CardPasswordChange { Done, WrongOldPassword, ConfirmationDiffers };
CardPasswordChange ChangeCardPassword(TerminalContext& ctx, const QString& cardsCode,
                                      const QString& oldPassword, const QString& newPassword,
                                      const QString& confirmation);

// What the stored Password column holds for a typed password: empty stays empty, anything else
// becomes its hash.
QString StoredCardPassword(const QString& typed);

// Issuing a card. The new row is checked in the form's order; the first problem names the field
// to focus, the caption and the text of its box.
struct NewCardProblem {
    QString field;
    QString caption;
    QString text;
};
std::optional<NewCardProblem> CheckNewCard(const RecordSet& row);
// Stores the checked row through the book's IssueCard, which takes the form's fields only and
// checks them again: StopFlag 0, no points or sales, CardNo drawn from its sequence, an opening
// balance recorded as the card's first top-up, the typed password hashed. The server stamps
// DownLogNo. Throws BookRefusal (SQLSTATE 23505 for a card code already taken) or Failure;
// nothing is stored then.
void IssueCard(TerminalContext& ctx, RecordSet& row);
