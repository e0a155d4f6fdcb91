// evkmap lsp as a program (under wine too, as evkmap.exe): a whole session
// on standard input and output, framed byte for byte in binary mode, with
// the answers of the server in this process; and how it ends on input
// that is cut short, malformed or without exit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "evkmap/lsp/framing.h"
#include "evkmap/lsp/server.h"
#include "tests/test_support.h"

namespace {

using evk::testing::Console;
using evk::testing::EvkFile;
using evk::testing::Hex;
using evk::testing::RunOptions;
using evk::testing::RunResult;
using evk::testing::StandardError;
using evk::testing::TempDir;
using Parsed = nlohmann::json;

Parsed Request(int id, const std::string& method, const Parsed& params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}
Parsed Notification(const std::string& method, const Parsed& params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
}

// The pieces one after another (appended: GCC 12 warns falsely of a chain of +).
std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string bytes;
  for (const std::string_view piece : pieces) bytes.append(piece);
  return bytes;
}

std::string FramedAll(const std::vector<Parsed>& messages) {
  std::string bytes;
  for (const Parsed& message : messages) bytes += evkmap::lsp::Framed(message.dump());
  return bytes;
}

// The messages of the program's standard output, each framed exactly as
// "Content-Length: N\r\n\r\n" and N bytes.
std::vector<Parsed> Unframed(std::string_view out) {
  std::vector<Parsed> messages;
  constexpr std::string_view kHead = "Content-Length: ";
  while (!out.empty()) {
    EXPECT_TRUE(out.starts_with(kHead)) << out.substr(0, 40);
    const std::size_t end = out.find("\r\n\r\n");
    if (!out.starts_with(kHead) || end == std::string_view::npos) break;
    const std::size_t length = std::stoul(std::string(out.substr(kHead.size(), end)));
    messages.push_back(Parsed::parse(out.substr(end + 4, length)));
    out.remove_prefix(std::min(out.size(), end + 4 + length));
  }
  return messages;
}

// What the server in this process answers to the same messages, given at once.
std::vector<Parsed> InProcess(const std::vector<Parsed>& messages) {
  std::vector<Parsed> sent;
  evkmap::lsp::Server server([&](std::string_view json) {
    sent.push_back(Parsed::parse(json));
    return true;
  });
  for (const Parsed& message : messages) server.Receive(message.dump(), 0);
  return sent;
}

RunResult RunLsp(const TempDir& dir, const std::string& input) {
  RunOptions options;
  options.standard_error = StandardError::kCaptured;
  return evk::testing::RunProgramWithInput(evk::testing::EvkmapProgram(), {"lsp"}, dir.path(),
                                           input, options);
}

const Parsed kInitialize = Request(1, "initialize", {{"capabilities", Parsed::object()}});
const Parsed kShutdown = Request(99, "shutdown", nullptr);
const Parsed kExit = Notification("exit", nullptr);

TEST(EvkmapLsp, TheProgramAnswersASession) {
  TempDir dir;
  // A bmp the game lacks, a TT1 that differs from mapset.txt's, a line end
  // without CR and a control byte that fix mends.
  std::string map = EvkFile(2, 1, {Hex(400, 4, 0), Hex(12, 4, 1)});
  map.erase(map.find("\r\n"), 1);
  map[map.rfind("   0")] = '\x01';
  evk::testing::WriteFile(dir / "m.ekm", map);
  evk::testing::WriteFile(dir / "mapset.txt",
                          "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n12 0 0 5 0 0 0 0 0\r\n");
  const std::string uri = Cat({"file://", dir.path(), "/m.ekm"});
  const Parsed document = {{"uri", uri}};
  const std::vector<Parsed> messages = {
      kInitialize,
      Notification("initialized", Parsed::object()),
      Notification(
          "textDocument/didOpen",
          {{"textDocument", {{"uri", uri}, {"languageId", "ekm"}, {"version", 1}, {"text", map}}}}),
      Request(2, "textDocument/hover",
              {{"textDocument", document}, {"position", {{"line", 7}, {"character", 2}}}}),
      Request(
          3, "textDocument/codeAction",
          {{"textDocument", document},
           {"range",
            {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 9}, {"character", 0}}}}},
           {"context", {{"diagnostics", Parsed::array()}}}}),
      Request(4, "textDocument/documentSymbol", {{"textDocument", document}}),
      Request(5, "textDocument/formatting",
              {{"textDocument", document}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}),
      kShutdown,
      kExit,
  };
  // The first message laid out on lines ended by CR LF, counted in its
  // length: standard input must come in binary mode, byte for byte.
  std::string laid_out;
  for (const char c : messages.front().dump(1)) {
    if (c == '\n') laid_out += '\r';
    laid_out += c;
  }
  std::vector<Parsed> rest(messages.begin() + 1, messages.end());
  const RunResult run = RunLsp(dir, Cat({evkmap::lsp::Framed(laid_out), FramedAll(rest)}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<Parsed> answers = Unframed(run.out);
  const std::vector<Parsed> expected = InProcess(messages);
  ASSERT_EQ(answers.size(), expected.size()) << run.out;
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], expected[i]) << i;
  // The diagnostics found mapset.txt beside the map, and the hover names
  // the tile's entry.
  ASSERT_EQ(answers.at(1)["method"], "textDocument/publishDiagnostics");
  const Parsed& diagnostics = answers[1]["params"]["diagnostics"];
  EXPECT_TRUE(std::any_of(diagnostics.begin(), diagnostics.end(), [](const Parsed& d) {
    return d["code"] == "terrain-tile";
  })) << diagnostics;
  EXPECT_NE(answers.at(2)["result"]["contents"]["value"].get<std::string>().find(
                "mapset.txt entry of bmp 12: TT1 5  TT2 0  TT3 0  PL 0  E2 0  E3 0"),
            std::string::npos)
      << answers[2];
}

// Each kind of bad input gets the protocol's answer, and the program ends
// with its status and a line on standard error when no exit came.
TEST(EvkmapLsp, TheProgramOnBadInput) {
  const std::string opening = FramedAll({kInitialize});
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string err;
    std::vector<int> errors;  // the error codes answered, in order
  };
  const std::vector<Case> cases = {
      {"no input at all", "", 1, "evkmap lsp: standard input ended before exit\n", {}},
      {"input that ends before exit",
       opening,
       1,
       "evkmap lsp: standard input ended before exit\n",
       {}},
      {"input that ends in the middle of a message",
       Cat({opening, "Content-Length: 50\r\n\r\n{\"jsonrpc\""}),
       1,
       "evkmap lsp: standard input ended in the middle of a message\n",
       {}},
      {"exit without shutdown", Cat({opening, FramedAll({kExit})}), 1, "", {}},
      {"shutdown, then the end of input", Cat({opening, FramedAll({kShutdown})}), 0, "", {}},
      {"malformed JSON, a framing without Content-Length, then a whole session",
       Cat({opening, evkmap::lsp::Framed("{\"jsonrpc\": 2.0,"), "Content-Type: x\r\n\r\n{}\r\n",
            FramedAll({Request(2, "no/such", Parsed::object()), kShutdown, kExit})}),
       0,
       "",
       {-32700, -32700, -32601}},
      {"a Content-Length beyond any message, its body cut short",
       Cat({opening, "Content-Length: 99999999999\r\n\r\n", std::string(100000, '[')}),
       1,
       "evkmap lsp: standard input ended in the middle of a message\n",
       {-32700}},
      {"a document that is no UTF-8",
       Cat({opening,
            evkmap::lsp::Framed("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\","
                                "\"params\":{\"textDocument\":{\"uri\":\"file:///m.ekm\","
                                "\"version\":1,\"text\":\";caf\xE9\\r\\n\"}}}"),
            FramedAll({Request(2, "textDocument/hover",
                               {{"textDocument", {{"uri", "file:///m.ekm"}}},
                                {"position", {{"line", 0}, {"character", 0}}}}),
                       kShutdown, kExit})}),
       0,
       "",
       {-32700, -32602}},
      {"requests before initialize",
       FramedAll({Request(2, "textDocument/hover", Parsed::object()), kExit}),
       1,
       "",
       {-32002}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const RunResult run = RunLsp(dir, c.input);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.err, Console(c.err)) << c.name;
    std::vector<int> errors;
    for (const Parsed& message : Unframed(run.out)) {
      if (message.contains("error")) errors.push_back(message["error"]["code"]);
    }
    EXPECT_EQ(errors, c.errors) << c.name << "\n" << run.out;
  }
}

// A thousand changes in a row: the diagnostics published last are those of
// the last text, and a request after them is answered on it.
TEST(EvkmapLsp, TheProgramChecksTheLatestText) {
  TempDir dir;
  const std::string uri = Cat({"file://", dir.path(), "/m.ekm"});
  std::vector<Parsed> messages = {
      kInitialize,
      Notification("textDocument/didOpen", {{"textDocument",
                                             {{"uri", uri},
                                              {"languageId", "ekm"},
                                              {"version", 1},
                                              {"text", EvkFile(1, 1, {Hex(300, 4, 0)})}}}})};
  const Parsed bmp = {{"start", {{"line", 6}, {"character", 0}}},
                      {"end", {{"line", 6}, {"character", 3}}}};
  for (int version = 2; version <= 1001; ++version) {
    messages.push_back(Notification(
        "textDocument/didChange",
        {{"textDocument", {{"uri", uri}, {"version", version}}},
         {"contentChanges", {{{"range", bmp}, {"text", std::to_string(238 + version % 700)}}}}}));
  }
  messages.push_back(Request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}));
  messages.push_back(kShutdown);
  messages.push_back(kExit);
  const RunResult run = RunLsp(dir, FramedAll(messages));
  EXPECT_EQ(run.status, 0);
  const std::vector<Parsed> answers = Unframed(run.out);
  const auto published = std::find_if(answers.rbegin(), answers.rend(), [](const Parsed& message) {
    return message.value("method", "") == "textDocument/publishDiagnostics";
  });
  ASSERT_NE(published, answers.rend());
  EXPECT_EQ((*published)["params"]["version"], 1001);
  EXPECT_EQ((*published)["params"]["diagnostics"][0]["message"],
            "bmp 539 is no tile of the game (1 to 237): evkout writes tile 131");
}

}  // namespace
