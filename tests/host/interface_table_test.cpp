// Every interface function the header names must be returned by the host's lookup function:
// the names are read from the header's comments, so a function added there is checked too.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host_test_support.h"

namespace {

std::set<std::string> names_in_header() {
  std::ifstream in(QJ_INTERFACE_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // The lookup names live in the comments of the section that lists the functions.
  const auto start = all.find("the interface functions, each looked up");
  std::set<std::string> names;
  const std::regex comment(R"(/\*([^*]|\*+[^*/])*\*+/)");
  const std::regex quoted("\"([a-z0-9_]+)\"");
  const std::string section = all.substr(start);
  for (auto c = std::sregex_iterator(section.begin(), section.end(), comment); c != std::sregex_iterator();
       ++c) {
    const std::string body = c->str();
    for (auto q = std::sregex_iterator(body.begin(), body.end(), quoted); q != std::sregex_iterator(); ++q) {
      names.insert((*q)[1].str());
    }
  }
  return names;
}

using host_test::FakeEngineTest;

TEST_F(FakeEngineTest, EveryFunctionNamedInTheHeaderIsReturned) {
  const std::set<std::string> names = names_in_header();
  ASSERT_GE(names.size(), 50u) << "the header's function list was not found";
  for (const std::string &name : names) {
    EXPECT_NE(fake::proc_address()(name.c_str()), nullptr) << name;
  }
}

TEST_F(FakeEngineTest, UnknownFunctionNamesGiveNull) {
  EXPECT_EQ(fake::proc_address()("no_such_function"), nullptr);
  EXPECT_EQ(fake::proc_address()(""), nullptr);
  EXPECT_EQ(fake::proc_address()(nullptr), nullptr);
}

}  // namespace
