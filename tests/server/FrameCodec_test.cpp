/*
 * Pins the byte layout of framed messages, of the handshake, command and reply units, and of block
 * splitting against literal values. The first test encodes a payload, passes those same bytes to
 * the head and tail checks, then damages one mark at a time to see each check refuse.
 */
#include "FrameCodec.h"

#include <gtest/gtest.h>

using namespace kelvane::frame;

TEST(FrameCodec, EncodesHeadPayloadAndTail) {
  const auto msg = Encode("abc", 3);
  const std::vector<unsigned char> expected = {0xAD, 0xDE, 0xED, 0xFE, 3, 0, 0, 0, 'a', 'b', 'c',
                                               0xED, 0xFE, 0xAD, 0xDE, 0, 0, 0, 0};
  EXPECT_EQ(msg, expected);
  std::uint32_t n = 0;
  ASSERT_TRUE(DecodeHead(msg.data(), &n));
  EXPECT_EQ(n, 3u);
  EXPECT_TRUE(CheckTail(msg.data() + 11));
  auto bad = msg;
  bad[0] = 0;
  EXPECT_FALSE(DecodeHead(bad.data(), &n));
  bad = msg;
  // The tail starts at 4 mark + 4 length + 3 payload bytes = 11, so index 14 is the last byte of
  // its mark.
  bad[14] = 0;
  EXPECT_FALSE(CheckTail(bad.data() + 11));
}

TEST(FrameCodec, UnitsHaveTheirFixedLayouts) {
  const auto hs = Handshake(-1);
  ASSERT_EQ(hs.size(), 68u);
  EXPECT_EQ(std::vector<unsigned char>(hs.begin() + 64, hs.end()), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
  const auto reply = HandshakeReply(5, -1);
  ASSERT_EQ(reply.size(), 32u);
  EXPECT_EQ(reply[0], 5);
  EXPECT_EQ(reply[4], 0xFF);
  for (std::size_t i = 8; i < 32; ++i) EXPECT_EQ(reply[i], 0);
  const auto header = CommandHeader(16, 22);
  ASSERT_EQ(header.size(), 32u);
  EXPECT_EQ(header[0], 16);
  EXPECT_EQ(header[4], 22);
  const auto rh = ReplyHeader(1, 300);
  ASSERT_EQ(rh.size(), 8u);
  // 300 is 0x012C: little-endian order puts 0x2C in byte 4 and 1 in byte 5.
  EXPECT_EQ(rh[4], 300 & 0xFF);
  EXPECT_EQ(rh[5], 1);
}

TEST(FrameCodec, BlocksSplitAtOneMebibyte) {
  EXPECT_TRUE(PartSizes(0).empty());
  EXPECT_EQ(PartSizes(1048576), (std::vector<std::size_t>{1048576}));
  EXPECT_EQ(PartSizes(1048577), (std::vector<std::size_t>{1048576, 1}));
  EXPECT_EQ(PartSizes(3 * 1048576 + 5), (std::vector<std::size_t>{1048576, 1048576, 1048576, 5}));
}
