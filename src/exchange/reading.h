// Turning sensor reply texts into readings and names.
//
// A reply is the bytes the exchange received, aLength of them, in a buffer
// that holds a zero byte after them. A zero byte among them is part of the
// reply: a BREAK or a pulled cable reads as one.
#ifndef TARNEL_READING_H
#define TARNEL_READING_H

#include <cstddef>

constexpr std::size_t KReplySize = 128;  // 127 bytes of reply and a terminator
constexpr std::size_t KNameSize = 64;    // 63 characters and a terminator

// The sensor repeats the sign of a negative temperature after the point
// ("-1.-25" is -1.25); a reply that begins with a number in that form has
// that number rewritten in place to plain notation, what follows it kept,
// and aLength follows. Every other reply stays as it is, and so does one
// that would no longer fit the buffer.
void RepairSign(char (&aReply)[KReplySize], int& aLength);

// The decimal number at the start of the reply, rounded once to single
// precision; "inf" and "infinity" as whole words, with their sign, are
// infinite. The missing reading when no number begins there, the reply says
// "nan", holds a zero byte, or has after its number anything that could be
// part of another number: a digit, a point or a comma ("23,4", "1 013.2",
// "0.-25"). Blanks, letters and signs such as "%" may follow ("23.4 C").
float ConvertReading(const char* aReply, int aLength);

// The name in a reply: trailing blanks and control characters cut, at most
// 63 bytes kept, never the first bytes of a UTF-8 character cut there. With
// aContinues the reply is the first 127 bytes of a longer name, kept as they
// are. False, with the name "UNKNOWN", when a zero byte follows the first:
// the sensor's name is not all there.
bool TakeName(char (&aName)[KNameSize], char (&aReply)[KReplySize], int aLength, bool aContinues);

#endif
