#pragma once
// CP932 bytes to and from the screen. Built on Qt's CP932 converter.
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace cp932 {

// False when Qt offers no CP932 converter (a Qt built without ICU); the program cannot run.
bool Available();

// The codes Decode looks up, for decoders that cannot use Qt: 256 single bytes, and 256 * 256
// pairs by lead << 8 | trail, U+FFFD where there is no character. Null when !Available().
const char32_t* SingleCodes();
const char32_t* PairCodes();

// Each text is decoded on its own: nothing carries over from one text to the next. A byte
// that is not part of a valid CP932 character, a lead byte cut off at the end included,
// shows as U+FFFD.
QString Decode(std::string_view bytes);
// As Decode; `starts` gets, for each UTF-16 unit of the text, the offset of the first byte of
// the character it belongs to, and then bytes.size().
QString Decode(std::string_view bytes, std::vector<std::size_t>* starts);

// What the user typed, as the CP932 bytes meant. The JIS-style code points that Linux input
// gives for characters CP932 has elsewhere (U+301C WAVE DASH and six more) map to those
// characters; any other character CP932 lacks becomes 0xFC 0xFC, which no valid CP932 text
// holds, so a search for it finds nothing.
std::string Encode(const QString& text);
// As Encode; `starts` gets, for each UTF-16 unit of the text, the offset of the first byte of
// the character it belongs to, and then the size of the result.
std::string Encode(const QString& text, std::vector<std::size_t>* starts);

}  // namespace cp932
