#include "line/key_decoder.h"

#include "text/printable.h"

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;  // WILL, WONT, DO and DONT run to 254

constexpr unsigned char kEsc = 0x1B;

Key Pressed(Key::Kind kind, unsigned char character = 0) {
  Key key;
  key.kind = kind;
  key.character = character;
  return key;
}

}  // namespace

Key KeyDecoder::Feed(unsigned char byte) {
  if (!telnet_) return FromData(byte);
  switch (command_) {
    case Telnet::kData:
      if (byte == kIac) {
        command_ = Telnet::kCommand;
        return Key{};
      }
      return FromData(byte);
    case Telnet::kCommand:
      if (byte == kIac) {
        command_ = Telnet::kData;
        return FromData(byte);
      }
      command_ = byte >= kWill ? Telnet::kOption
                : byte == kSb ? Telnet::kSub
                              : Telnet::kData;  // NOP, GA, AYT and the rest
      subnegotiated_ = 0;
      return Key{};
    case Telnet::kOption:
      command_ = Telnet::kData;
      return Key{};
    case Telnet::kSub:
      // Back to data at the limit, where an IAC starts a command as usual.
      if (++subnegotiated_ >= kSubnegotiationLimit) {
        command_ = byte == kIac ? Telnet::kCommand : Telnet::kData;
      } else if (byte == kIac) {
        command_ = Telnet::kSubCommand;
      }
      return Key{};
    case Telnet::kSubCommand:
      if (byte == kSe) {
        command_ = Telnet::kData;
      } else if (byte == kIac) {
        // A 255 inside the subnegotiation.
        command_ = ++subnegotiated_ >= kSubnegotiationLimit ? Telnet::kData
                                                           : Telnet::kSub;
      } else {
        // The SE never came. Taking this as the command it looks like, rather
        // than staying inside, keeps a broken peer from eating every key.
        command_ = Telnet::kCommand;
        return Feed(byte);
      }
      return Key{};
  }
  return Key{};
}

Key KeyDecoder::FromData(unsigned char byte) {
  if (!utf8_) return FromCp437(byte);
  std::int32_t character = utf8Decoder_.Feed(byte);
  // A cut sequence is no key, but the byte that cut it may well be one.
  if (character == Utf8Decoder::kInvalid && utf8Decoder_.retry()) {
    dropCharacter_ = false;
    character = utf8Decoder_.Feed(byte);
  }
  if (character == Utf8Decoder::kPending) return Key{};
  if (dropCharacter_) {
    dropCharacter_ = false;
    return Key{};
  }
  if (character < 0) return Key{};
  // C1 controls and everything the PC cannot show fall out here.
  const int cp437 = UnicodeToCp437(static_cast<std::uint32_t>(character));
  if (cp437 < 0) return Key{};
  return FromCp437(static_cast<unsigned char>(cp437));
}

Key KeyDecoder::FromCp437(unsigned char byte) {
  if (afterCr_) {
    afterCr_ = false;
    // The second half of the CR LF or CR NUL that one Enter sends.
    if (byte == '\n' || byte == '\0') return Key{};
  }

  // Inside a sequence, a control byte, DEL or a PC character cannot belong to
  // it: the sequence was cut short and the byte is a key of its own.
  const bool endsSequence = byte < 0x20 || byte >= 0x7F;
  switch (escape_) {
    case Escape::kNone:
      break;
    case Escape::kEscape:
      escape_ = byte == '['   ? Escape::kCsi
                : byte == 'O' ? Escape::kSs3
                              : Escape::kNone;
      // ESC before anything else is dropped: Alt+key still types the key,
      // and ESC ESC [ A is still one arrow.
      if (escape_ != Escape::kNone) return Key{};
      break;
    case Escape::kCsi:
      if (endsSequence) {
        escape_ = Escape::kNone;
        break;
      }
      // Parameters and intermediates go on; 0x40 to 0x7E is the final byte.
      if (byte >= 0x40) escape_ = Escape::kNone;
      return Key{};
    case Escape::kSs3:
      escape_ = Escape::kNone;
      if (endsSequence) break;
      return Key{};
  }

  switch (byte) {
    case '\r':
      afterCr_ = true;
      return Pressed(Key::kEnter);
    case '\n':
      return Pressed(Key::kEnter);
    case '\b':
    case 0x7F:
      return Pressed(Key::kBackspace);
    case kEsc:
      escape_ = Escape::kEscape;
      return Key{};
    default:
      // 255 is left out: echoed to a raw telnet line it would be taken as IAC.
      return IsPrintableByte(byte) ? Pressed(Key::kCharacter, byte) : Key{};
  }
}
