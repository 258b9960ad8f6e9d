// Text helpers: clusters, clipping, case, trimming, equivalence, and invalid input.
#include "common/unicode.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>

namespace drivane {
namespace {

// Checks the helpers of Unicode against exact expected strings, mostly as tables of labelled rows
// run through one loop per test. Long inputs are built with repeat, so a limit such as 200
// characters can be read from the row itself. Where malformed input could leak through, wellFormed
// is applied to the output as well. One test changes ICU's process-wide default locale and puts it
// back before it ends.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Every output of the module must be valid UTF-8, whatever came in.
bool wellFormed(const std::string& text) {
  // Repair changes malformed bytes and leaves valid text alone, so only text that needs no repair
  // equals its own repaired form. The check rests on validUtf8 itself, which RepairsInvalidUtf8
  // pins with exact strings.
  return Unicode::validUtf8(text) == text;
}

TEST(UnicodeTest, CountsUserPerceivedCharacters) {
  struct Case {
    const char* label;
    std::string text;
    // Counts grapheme clusters, not bytes or code points: the family emoji is 18 bytes and 5 code
    // points, yet counts as 1.
    std::size_t count;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"CR LF is one character", "a\r\nb", 3},
      {"LF CR is two", "\n\r", 2},
      {"combining accent joins its base", "e\u0301", 1},
      {"precomposed", "\u00e9t\u00e9", 3},
      {"ZWJ family emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
      {"two flags", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2},
      {"hangul jamo syllable", "\u1100\u1161\u11A8", 1},
      {"skin tone modifier", "\U0001F44D\U0001F3FD", 1},
      {"invalid bytes count as one each", "a\xff\xfe", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Unicode::graphemeCount(c.text), c.count);
  }
}

TEST(UnicodeTest, ClipsAtTwoHundredCharactersAndAddsAnEllipsis) {
  const std::string ellipsis = "\u2026";
  struct Case {
    const char* label;
    std::string text;
    // The limit counts kept characters and the ellipsis comes on top. With 199 letters, CR LF is
    // the 200th character and stays whole; the "b" after it is the 201st and gives way to the
    // ellipsis.
    std::string expected;
  } cases[] = {
      {"200 ascii kept", repeat("a", 200), repeat("a", 200)},
      {"201 ascii clipped", repeat("a", 201), repeat("a", 200) + ellipsis},
      {"250 ascii clipped", repeat("b", 250), repeat("b", 200) + ellipsis},
      {"CR LF is never split", repeat("a", 199) + "\r\nb", repeat("a", 199) + "\r\n" + ellipsis},
      {"200 CR LF pairs are 200 characters", repeat("\r\n", 200), repeat("\r\n", 200)},
      {"accents stay with their letter", repeat("e\u0301", 250), repeat("e\u0301", 200) + ellipsis},
      {"200 accented letters are not clipped", repeat("e\u0301", 200), repeat("e\u0301", 200)},
      {"emoji sequences stay whole", repeat("\U0001F468\u200D\U0001F469", 201),
       repeat("\U0001F468\u200D\U0001F469", 200) + ellipsis},
      {"mixed ascii and accents", repeat("x", 150) + repeat("\u00e9", 100),
       repeat("x", 150) + repeat("\u00e9", 50) + ellipsis},
      {"invalid bytes are replaced, not passed on", repeat("\xff", 201),
       repeat("\uFFFD", 200) + ellipsis},
      {"short invalid text is repaired", "ok\xc3", "ok\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string clipped = Unicode::clipGraphemes(c.text, 200);
    EXPECT_EQ(clipped, c.expected);
    EXPECT_TRUE(wellFormed(clipped));
    // 200 kept characters plus the ellipsis, which is a cluster of its own.
    EXPECT_LE(Unicode::graphemeCount(clipped), 201u);
  }
  // A limit of zero still marks that text was dropped; empty text loses nothing, so it gets no
  // ellipsis.
  EXPECT_EQ(Unicode::clipGraphemes("abc", 0), ellipsis);
  EXPECT_EQ(Unicode::clipGraphemes("", 0), "");
}

TEST(UnicodeTest, LowerCasesWithTheDefaultMappingWhateverTheLocale) {
  struct Case {
    const char* label;
    std::string text;
    // The result may differ in length from the input, and a letter's place matters: the last sigma
    // of a word takes its final form.
    std::string expected;
  } cases[] = {
      {"ascii", "AXButton", "axbutton"},
      {"latin accents", "\u00c0\u00c9\u00ce", "\u00e0\u00e9\u00ee"},
      {"dotted capital I keeps its dot (full mapping)", "\u0130", "i\u0307"},
      {"final sigma", "\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"capital sharp s", "\u1e9e", "\u00df"},
      {"invalid bytes replaced", "A\xff", "a\uFFFD"},
  };
  // A Turkish default locale must not turn "I" into dotless i.
  icu::Locale previous = icu::Locale::getDefault();
  // ICU calls do nothing when handed a failed status, so it must start out as success.
  UErrorCode status = U_ZERO_ERROR;
  // Under Turkish rules U+0130 would become a plain "i" without the combining dot, so that row
  // also fails if the default locale leaks in.
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Unicode::toLower(c.text), c.expected);
  }
  EXPECT_EQ(Unicode::toLower("I\u00c7"), "i\u00e7");
  // The EXPECT checks above don't leave the function on failure, so this is still reached; an
  // ASSERT there could leave later tests running in Turkish.
  icu::Locale::setDefault(previous, status);
}

TEST(UnicodeTest, TrimsWhiteSpaceAndNewlinesAtBothEndsOnly) {
  struct Case {
    const char* label;
    std::string text;
    // Several of these spaces take two or three bytes in UTF-8, so trimming has to work on code
    // points, not bytes.
    std::string expected;
  } cases[] = {
      {"blanks and line breaks", "  Save \n", "Save"},
      {"inner white space kept", "\tSave  as\r\n", "Save  as"},
      {"vertical tab and form feed", "\v\fx\v", "x"},
      {"no-break and ideographic spaces", "\u00a0x y\u3000", "x y"},
      {"thin and narrow spaces", "\u2009\u202fx\u205f", "x"},
      {"next line, line and paragraph separators", "\u0085x\u2028\u2029", "x"},
      {"zero-width space is not white space", "\u200bx\u200b", "\u200bx\u200b"},
      {"byte order mark is not white space", "\ufeffx", "\ufeffx"},
      {"only white space", " \u00a0\n\u3000", ""},
      {"empty", "", ""},
      {"non-ascii inside kept", " caf\u00e9 ", "caf\u00e9"},
      {"invalid bytes replaced, not trimmed", " \xff ", "\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Unicode::trim(c.text), c.expected);
  }
}

TEST(UnicodeTest, ComparesCanonicallyEquivalentTexts) {
  struct Case {
    const char* label;
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"same ascii", "com.apple.Notes", "com.apple.Notes", true},
      {"ascii differs by case", "Notes", "notes", false},
      {"precomposed and decomposed e acute", "caf\u00e9", "cafe\u0301", true},
      {"angstrom sign and A ring", "\u212b", "\u00c5", true},
      {"kelvin sign and K", "\u212a", "K", true},
      {"accent order of distinct classes", "a\u0323\u0302", "a\u0302\u0323", true},
      {"e and e acute differ", "e", "\u00e9", false},
      {"compatibility forms are not canonical", "\ufb01", "fi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Unicode::canonicallyEqual(c.a, c.b), c.equal);
    // Equivalence must not depend on argument order.
    EXPECT_EQ(Unicode::canonicallyEqual(c.b, c.a), c.equal);
  }
  EXPECT_EQ(Unicode::nfc("cafe\u0301"), "caf\u00e9");
}

TEST(UnicodeTest, RepairsInvalidUtf8) {
  // Split in two because a hex escape takes in every hex digit that follows: "\xffb" would be read
  // as one escape.
  EXPECT_EQ(Unicode::validUtf8("a\xff"
                               "b"),
            "a\uFFFDb");
  EXPECT_EQ(Unicode::validUtf8("caf\u00e9"), "caf\u00e9");
  // In order: a lone lead byte, an encoded surrogate, an overlong form, and a value above
  // U+10FFFF. The last is valid text with a NUL inside, and needs its explicit length to get past
  // it.
  for (std::string bad : {std::string("\xc3"), std::string("\xed\xa0\x80"), std::string("\xc0\xaf"),
                          std::string("\xf4\x90\x80\x80"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(wellFormed(Unicode::validUtf8(bad)));
    // Each helper gets the raw bytes, so it must do its own repair.
    EXPECT_TRUE(wellFormed(Unicode::nfc(bad)));
    EXPECT_TRUE(wellFormed(Unicode::trim(bad)));
    EXPECT_TRUE(wellFormed(Unicode::toLower(bad)));
  }
}

}  // namespace
}  // namespace drivane

namespace drivane {
namespace {

TEST(UnicodeTest, ConvertsToAndFromUtf16) {
  // An emoji outside the Basic Multilingual Plane is a surrogate pair.
  EXPECT_EQ(Unicode::toUtf16("a\u00e9\U0001F600"), u"a\u00e9\xd83d\xde00");
  // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give 0xD83D, the low ten bits 0x200 give
  // 0xDE00.
  EXPECT_EQ(Unicode::fromUtf16(u"a\u00e9\xd83d\xde00"), "a\u00e9\U0001F600");
  EXPECT_EQ(Unicode::toUtf16("a\xff"), u"a\uFFFD");
  EXPECT_EQ(Unicode::fromUtf16(u"\xd83d"), "\uFFFD");  // an unpaired half
  EXPECT_EQ(Unicode::toUtf16(""), u"");
}

}  // namespace
}  // namespace drivane
