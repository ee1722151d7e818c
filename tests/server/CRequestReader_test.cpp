// The client-to-server units of one exchange read from framed messages in
// memory by the toolkit's rules: the units in order, the command name lowered,
// blocks in parts of 1 MiB, the excess of a longer part lost, and every kind
// of short, mis-signed or out-of-range input refused.
#include "CMemoryMessageSource.h"
#include "CParametersMap.h"
#include "CRequestReader.h"
#include "FrameCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
namespace frame = kelvane::frame;

void add(Bytes& wire, const Bytes& payload) {
  const Bytes m = frame::Encode(payload.data(), payload.size());
  wire.insert(wire.end(), m.begin(), m.end());
}

Bytes text(const std::string& s, bool nul = true) {
  Bytes b(s.begin(), s.end());
  if (nul) b.push_back(0);
  return b;
}

TEST(CRequestReader, ReadsTheUnitsOfAnExchangeInOrder) {
  const std::string block = "name = 'a b'\nsize = 3\n";
  Bytes wire;
  add(wire, frame::Handshake(7));
  add(wire, frame::CommandHeader(8, static_cast<std::int32_t>(block.size() + 1)));
  add(wire, text("GET_ALL"));
  add(wire, text(block));
  CMemoryMessageSource source(wire.data(), wire.size());
  CRequestReader reader(source);
  std::int32_t id = 0;
  ASSERT_TRUE(reader.ReadHandshake(&id));
  EXPECT_EQ(id, 7);
  int commandLength = 0, blockLength = 0;
  std::string refusal;
  ASSERT_EQ(reader.ReadCommandHeader(&commandLength, &blockLength, &refusal), CRequestReader::HeaderResult::Ok);
  EXPECT_EQ(commandLength, 8);
  std::string name;
  ASSERT_TRUE(reader.ReadCommandName(commandLength, &name));
  EXPECT_EQ(name, "get_all");
  std::unique_ptr<char[]> received;
  ASSERT_EQ(reader.ReadBlock(blockLength, &received), CRequestReader::BlockResult::Received);
  CParametersMap in, out;
  CRequestReader::ParseBlock(received.get(), blockLength, in, out);
  std::string value;
  EXPECT_TRUE(in.GetString("name", &value));
  EXPECT_EQ(value, "a b");
  EXPECT_FALSE(out.GetString("warning", &value));
  EXPECT_EQ(source.Remaining(), 0u);
}

TEST(CRequestReader, BlocksTravelInPartsOfOneMebibyte) {
  const int length = CRequestReader::kPartSize + 1;
  Bytes block(static_cast<std::size_t>(length), 'x');
  block.back() = 0;
  for (bool cutRight : {true, false}) {
    SCOPED_TRACE(cutRight);
    Bytes wire;
    if (cutRight) {
      add(wire, Bytes(block.begin(), block.begin() + CRequestReader::kPartSize));
      add(wire, Bytes(block.end() - 1, block.end()));
    } else {
      // A first part one byte too long loses that byte; the second part is then missing.
      add(wire, Bytes(block.begin(), block.begin() + CRequestReader::kPartSize + 1));
    }
    CMemoryMessageSource source(wire.data(), wire.size());
    std::unique_ptr<char[]> received;
    const CRequestReader::BlockResult r = CRequestReader(source).ReadBlock(length, &received);
    EXPECT_EQ(r, cutRight ? CRequestReader::BlockResult::Received : CRequestReader::BlockResult::Failed);
    if (cutRight) {
      EXPECT_EQ(std::memcmp(received.get(), block.data(), block.size()), 0);
    }
  }
}

TEST(CRequestReader, ShortBrokenAndOutOfRangeUnitsAreRefused) {
  // Handshakes: shorter than 68 bytes, a wrong head or tail signature, cut short.
  Bytes shortOne, badHead, badTail, cut;
  add(shortOne, Bytes(60, 0));
  add(badHead, frame::Handshake(1));
  badHead[0] ^= 1;
  add(badTail, frame::Handshake(1));
  badTail[badTail.size() - 8] ^= 1;
  add(cut, frame::Handshake(1));
  cut.resize(cut.size() - 9);
  for (const Bytes* wire : {&shortOne, &badHead, &badTail, &cut}) {
    CMemoryMessageSource source(wire->data(), wire->size());
    std::int32_t id = 0;
    EXPECT_FALSE(CRequestReader(source).ReadHandshake(&id));
  }
  // A longer handshake loses its excess and reads.
  Bytes longer;
  Bytes h = frame::Handshake(3);
  h.resize(100, 0xFF);
  add(longer, h);
  CMemoryMessageSource longSource(longer.data(), longer.size());
  std::int32_t id = 0;
  EXPECT_TRUE(CRequestReader(longSource).ReadHandshake(&id));
  EXPECT_EQ(id, 3);

  const struct {
    int command, block;
    const char* refusal;
  } headers[] = {{-1, 0, "command length out of range"},
                 {CRequestReader::kMaxCommandLength + 1, 0, "command length out of range"},
                 {5, -4, "parameters length out of range"},
                 {5, CRequestReader::kMaxBlockLength + 1, "parameters length out of range"}};
  for (const auto& c : headers) {
    Bytes wire;
    add(wire, frame::CommandHeader(c.command, c.block));
    CMemoryMessageSource source(wire.data(), wire.size());
    int command = 0, block = 0;
    std::string refusal;
    EXPECT_EQ(CRequestReader(source).ReadCommandHeader(&command, &block, &refusal),
              CRequestReader::HeaderResult::Refused);
    EXPECT_EQ(refusal, c.refusal);
  }
  // A header of 8 bytes instead of 32 fails the read: nothing is taken from
  // bytes the message did not fill.
  Bytes eight;
  add(eight, Bytes(8, 1));
  CMemoryMessageSource source(eight.data(), eight.size());
  int command = 0, block = 0;
  std::string refusal;
  EXPECT_EQ(CRequestReader(source).ReadCommandHeader(&command, &block, &refusal),
            CRequestReader::HeaderResult::ReadFailed);

  // A command text without a NUL is taken whole; one cut short fails.
  Bytes name;
  add(name, text("ABCDE", false));
  CMemoryMessageSource nameSource(name.data(), name.size());
  std::string read;
  EXPECT_TRUE(CRequestReader(nameSource).ReadCommandName(5, &read));
  EXPECT_EQ(read, "abcde");
  CMemoryMessageSource shortName(name.data(), name.size());
  EXPECT_FALSE(CRequestReader(shortName).ReadCommandName(6, &read));

}

}  // namespace
