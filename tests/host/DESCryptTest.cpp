// The string cipher: the DES block function against published known answers, the key fold, the
// hex framing and the text wrappers.
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "host/core/DESCrypt.h"

namespace vostra::host {
namespace {

DesBlock Hex(const std::string& hex) {
  DesBlock b{};
  for (int i = 0; i < 8; ++i)
    b[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return b;
}

std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2)
    out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Known answers from FIPS 81, NIST SP 800-17 (variable plaintext, variable key, permutation and
// substitution tests) and the classic worked example.
TEST(DesBlock, KnownAnswers) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},  // FIPS 81 "Now is t"
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
      {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
      {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
      {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesEncryptBlock(Hex(c.plain), Hex(c.key)), Hex(c.cipher)) << c.key << " " << c.plain;
    EXPECT_EQ(DesDecryptBlock(Hex(c.cipher), Hex(c.key)), Hex(c.plain)) << c.key << " " << c.cipher;
  }
}

TEST(DesBlock, ParityBitsTakeNoPart) {
  EXPECT_EQ(DesEncryptBlock(Hex("4E6F772069732074"), Hex("0123456789ABCDEF")),
            DesEncryptBlock(Hex("4E6F772069732074"), Hex("0022446688AACCEE")));
}

TEST(FoldKey, Examples) {
  // Eight bytes: rotated right by one byte.
  EXPECT_EQ(FoldKey("ABCDEFGH"), (DesBlock{'H', 'A', 'B', 'C', 'D', 'E', 'F', 'G'}));
  // Shorter keys leave the rest zero; the first byte lands in k[1].
  EXPECT_EQ(FoldKey("ab"), (DesBlock{0, 'a', 'b', 0, 0, 0, 0, 0}));
  EXPECT_EQ(FoldKey(""), DesBlock{});
  // "Kvint 1994.7.18": bytes 9..15 are added onto positions 1..7, byte 8 sits in k[0].
  EXPECT_EQ(FoldKey("Kvint 1994.7.18"), (DesBlock{'9', 'K' + '9', 'v' + '4', 'i' + '.', 'n' + '7',
                                                  't' + '.', ' ' + '1', '1' + '8'}));
  // Sums wrap modulo 256.
  EXPECT_EQ(FoldKey(std::string(16, '\xFF')),
            (DesBlock{0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}));
}

TEST(DesHex, EnciphersBlocksUnderTheFoldedKey) {
  // The key text whose fold is 133457799BBCDFF1.
  const std::string key = Bytes("3457799BBCDFF113");
  EXPECT_EQ(DesEncryptHex(Bytes("0123456789ABCDEF"), key), "85E813540F0AB405");
  EXPECT_EQ(DesEncryptHex(Bytes("0123456789ABCDEF0123456789ABCDEF"), key),
            "85E813540F0AB40585E813540F0AB405");  // ECB: equal blocks, equal output
  EXPECT_EQ(DesDecryptHex("85e813540f0ab405", key), Bytes("0123456789ABCDEF"));
}

TEST(DesHex, LengthsAndPadding) {
  const std::string key = "Kvint 1994.7.18";
  for (size_t n = 0; n <= 17; ++n) {
    const std::string data(n, 'x');
    const std::string hex = DesEncryptHex(data, key);
    const size_t blocks = n == 0 ? 1 : (n + 7) / 8;
    EXPECT_EQ(hex.size(), 16 * blocks) << n;
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(DesDecryptHex(hex, key), data) << n;
  }
  // Empty data is one block of zero bytes.
  EXPECT_EQ(DesEncryptHex("", key), DesEncryptHex(std::string(8, '\0'), key));
}

TEST(DesHex, DecipheringCutsAtTheFirstZeroAndRefusesMalformedInput) {
  const std::string key = "k";
  EXPECT_EQ(DesDecryptHex(DesEncryptHex(std::string("ab\0cd", 5), key), key), "ab");
  const std::string hex = DesEncryptHex("secret", key);
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(DesDecryptHex(lower, key), "secret");
  EXPECT_EQ(DesDecryptHex("", key), "");
  EXPECT_EQ(DesDecryptHex(hex.substr(0, 15) + "G", key), "");
  EXPECT_EQ(DesDecryptHex(hex.substr(0, 15), key), "");  // odd digit count
  EXPECT_EQ(DesDecryptHex(" " + hex.substr(1), key), "");
  EXPECT_NE(DesDecryptHex(hex, "other"), "secret");
}

TEST(CipherText, RoundTripsThroughTheCodePage) {
  const std::u16string key = u"Kvint 1994.7.18";
  for (const std::u16string text : {u"p", u"pass word", u"密码Pass123", u"12345678", u"ä€😀"}) {
    const std::u16string hex = EncryptStr(text, key);
    EXPECT_EQ(hex, FromUtf8(DesEncryptHex(ToGb18030(text), "Kvint 1994.7.18")));
    EXPECT_EQ(DecryptStr(hex, key), text) << ToUtf8(text);
  }
  EXPECT_EQ(DecryptStr(u"", key), u"");
  EXPECT_EQ(DecryptStr(u"   ", key), u"");
  EXPECT_EQ(DecryptStr(u"not hex at all!", key), u"");
  EXPECT_EQ(DecryptStr(u"８５E813540F0AB405", key), u"");  // full-width digits are not hex
}

}  // namespace
}  // namespace vostra::host
