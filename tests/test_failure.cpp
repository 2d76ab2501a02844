// The text of a failure, as Message makes it in place.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/failure.h"

namespace {

using io::Failure;
using Operation = io::Failure::Operation;

TEST(Message, HandCheckedTexts) {
  struct Case {
    Failure failure;
    std::string text;
    const char* why;
  };
  // EOPNOTSUPP differs between platforms, so its expected text is built from the macro. The last
  // row number is 2^64 - 1, whose 20 digits are the most a 64-bit number can need.
  const std::vector<Case> cases = {
      {Failure::system(Operation::Open, "in", ENOENT), "open in: no such file or directory", "a cause of the table"},
      {Failure::system(Operation::Write, "out", ENOSPC), "write out: no space left on device", "the operation's name"},
      {Failure::system(Operation::Open, "in", EOPNOTSUPP), "open in: unknown error " + std::to_string(EOPNOTSUPP),
       "a cause outside the table keeps its number"},
      {Failure::system(Operation::Read, "in", -5), "read in: unknown error 5", "and a negative one its size"},
      {Failure::shrank("in"), "read in: file shrank while it was read", "a file cut short"},
      {Failure::rowTooLong("in", 18446744073709551615U),
       "read in: line 18446744073709551615 does not fit the 65536-byte line buffer", "the largest row number"},
  };
  // The temporary Message lives until the comparison is done, so the text it holds can be read
  // here.
  for (const Case& c : cases) EXPECT_EQ(io::Message(c.failure).text(), c.text) << c.why;
}

TEST(Message, APathLongerThanTheMessageIsCutNeverOverrun) {
  const std::string path(10000, 'p');
  const io::Message message(Failure::system(Operation::Open, path, ENOENT));
  const std::string_view text = message.text();
  // The whole text would be over 10,000 bytes, so a size of exactly kCapacity shows that the
  // message is filled to its end and no further.
  EXPECT_EQ(text.size(), io::Message::kCapacity);
  EXPECT_EQ(text.substr(0, 6), "open p");
  // Index 5 is the first byte after "open ". Finding only 'p' from there on means the cut fell
  // inside the path and the cause was dropped.
  EXPECT_EQ(text.find_first_not_of('p', 5), std::string_view::npos);
}

}  // namespace
