// The string cipher that protects the remembered password: DES (FIPS 46-3) in ECB mode with the
// key folded from a text of any length, enciphered data as upper-case hexadecimal digits.
// Stateless: calls may overlap.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vostra::host {

using DesBlock = std::array<uint8_t, 8>;

// The 8-byte DES key of a key text: byte i (1-based) is added to k[i mod 8], modulo 256.
DesBlock FoldKey(std::string_view key);

// One block under an 8-byte key, as the standard defines it (byte 1 = bits 1..8).
DesBlock DesEncryptBlock(const DesBlock& block, const DesBlock& key);
DesBlock DesDecryptBlock(const DesBlock& block, const DesBlock& key);

// Blocks of 8 bytes, the last one filled up with zero bytes (empty data gives one block),
// each written as 16 upper-case hex digits.
std::string DesEncryptHex(std::string_view data, std::string_view key);
// Hex digits (either case) back to bytes, cut at the first zero byte. Empty on malformed input.
std::string DesDecryptHex(std::string_view hex, std::string_view key);

// Text <-> hex digits through GB18030 under the key text (CredentialKey of the settings).
std::u16string EncryptStr(std::u16string_view text, std::u16string_view keyText);
// Empty for a blank text and for anything that cannot be deciphered.
std::u16string DecryptStr(std::u16string_view text, std::u16string_view keyText);
// The same under SysCfg.CredentialKey.
std::u16string EncryptStr(std::u16string_view text);
std::u16string DecryptStr(std::u16string_view text);

}  // namespace vostra::host
