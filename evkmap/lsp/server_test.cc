// evkmap lsp in this process: sequences of messages and what the server
// sends back, the diagnostics against check's own findings, the edits of
// the code actions against fix's bytes, the debouncing of diagnostics, and
// mapset.txt found beside the map or in the workspace folder.
#include "evkmap/lsp/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "evkmap/check/fix_text.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evkmap::lsp {
namespace {

using evk::testing::EvkFile;
using evk::testing::Hex;
using evk::testing::TempDir;
using Parsed = nlohmann::json;  // compared whatever the order of members

// The server with what it sends kept, parsed.
class Session {
 public:
  // The callback writes to `sent_` through `this`, so a Session has to stay where it was built: a
  // copied or moved one would still fill the first one's list. The tests construct each session in
  // place.
  Session()
      : server_([this](std::string_view json) {
          // parse() throws on text that is not one whole JSON value, so a message sent in pieces
          // or badly formed ends the test here.
          sent_.push_back(Parsed::parse(json));
          // Reporting success each time means send_failed() stays out of these tests.
          return true;
        }) {}
  // One message in at time `now`.
  void In(const Parsed& message, std::int64_t now = 0) { server_.Receive(message.dump(), now); }
  // Takes the bytes as they are. In() cannot carry broken JSON or bytes that are no UTF-8, since
  // dump() writes only well-formed JSON and throws on a string that is no UTF-8.
  void InText(std::string_view body, std::int64_t now = 0) { server_.Receive(body, now); }
  // Hands over the messages and leaves the list empty, so the next call gives only what was sent
  // since this one.
  std::vector<Parsed> Out() { return std::exchange(sent_, {}); }
  Server& server() { return server_; }

  // Brings the server to the state in which it takes requests. `extra` holds further members of
  // the params, such as rootUri; its default `{}` is JSON null, not an empty object, which is why
  // is_object() is asked first.
  void Initialize(const Parsed& capabilities = Parsed::object(), const Parsed& extra = {}) {
    Parsed params = {{"capabilities", capabilities}};
    // update() replaces whole members at the top level, so a "capabilities" in `extra` would take
    // the place of the argument rather than be merged with it.
    if (extra.is_object()) params.update(extra);
    In(Request(0, "initialize", params));
    In(Notification("initialized", Parsed::object()));
    // Drops the answer to `initialize` and whatever `initialized` caused, so that a test's first
    // Out() holds only what its own messages brought. A test of those answers has to send the two
    // messages itself.
    Out();
  }
  // The version is 1 here, the same that Published() expects by default; later changes in the
  // tests count on from 2.
  void Open(const std::string& uri, const std::string& text, std::int64_t now = 0) {
    In(Notification("textDocument/didOpen",
                    {{"textDocument",
                      {{"uri", uri}, {"languageId", "ekm"}, {"version", 1}, {"text", text}}}}),
       now);
  }

  // A nullptr for `params` is sent as "params": null, not left out; the shutdown requests go in
  // this way.
  static Parsed Request(int id, const std::string& method, const Parsed& params) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
  }
  static Parsed Notification(const std::string& method, const Parsed& params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  }

 private:
  // Declared before `sent_`, so it is constructed first: a message sent from within Server's
  // constructor would reach a list that does not exist yet.
  Server server_;
  std::vector<Parsed> sent_;
};

Parsed Range(int line, int from, int end_line, int to) {
  return {{"start", {{"line", line}, {"character", from}}},
          {"end", {{"line", end_line}, {"character", to}}}};
}

// A 2 x 1 map: hex (0, 0) on line 7 with a bmp the game lacks, hex (1, 0)
// on line 8, written as a hand would, not as evkin does.
const std::string kMap = EvkFile(2, 1, {Hex(400, 4, 0), Hex(12, 4, 0)});
// The tests count on no mapset.txt being found for this folder: the NotChecked() message they
// expect says just that.
const std::string kUri = "file:///nowhere/m.ekm";
const std::string kBmpMessage = "bmp 400 is no tile of the game (1 to 237): evkout writes tile 131";
const std::string kBmpDescription = "A bmp outside 1 to 237: tile 131 is written.";
// What evkin writes after E3: 24 zeros.
const std::string kTrailingZeros = [] {
  // The first zero has two spaces before it and the other 23 have three. With the closing space
  // that makes 3 + 23 * 4 + 1 = 96 characters, put after the 31 of the eight leading fields.
  std::string zeros = "  0";
  for (int i = 1; i < 24; ++i) zeros += "   0";
  return zeros + " ";
}();

// The one finding of kMap. Severity 2 is the protocol's warning, and the description in `data` is
// the same text that hover shows under the message.
Parsed BmpDiagnostic() {
  return {{"range", Range(6, 0, 6, 3)}, {"severity", 2},
          {"code", "bmp-range"},        {"source", "evkmap"},
          {"message", kBmpMessage},     {"data", {{"description", kBmpDescription}}}};
}

// Expects a version in the params. The message that clears the diagnostics on closing has none, so
// its case in the table below is written out in full.
Parsed Published(const Parsed& diagnostics, int version = 1, const std::string& uri = kUri) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"version", version}, {"diagnostics", diagnostics}}}};
}

// The types are the protocol's: 1 an error, 2 a warning, 3 information.
Parsed Logged(int type, const std::string& message) {
  return {{"jsonrpc", "2.0"},
          {"method", "window/logMessage"},
          {"params", {{"type", type}, {"message", message}}}};
}

// Expected right after a map's first diagnostics when no mapset.txt is found: the other checks
// still ran, and only terrain-tile had to be left out.
Parsed NotChecked(const std::string& uri = kUri) {
  return Logged(3, uri +
                       ": not checked: terrain-tile: no mapset.txt beside the map or in the "
                       "workspace folder");
}

Parsed Result(int id, const Parsed& result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

// `id` is JSON rather than an int because a message whose id could not be read is answered with a
// null id.
Parsed Error(const Parsed& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// The params that name a document and nothing else: enough for documentSymbol and didClose, and on
// purpose too little for hover and didChange in the case of missing params.
Parsed Document(const std::string& uri = kUri) { return {{"textDocument", {{"uri", uri}}}}; }

Parsed At(int line, int character) {
  Parsed params = Document();
  params["position"] = {{"line", line}, {"character", character}};
  return params;
}

// There is no positionEncoding here: the server names one only when it takes up the client's offer
// of UTF-8, and without it the protocol means UTF-16. A "change" of 2 asks the client for changed
// ranges instead of whole texts.
const Parsed kCapabilities = {
    {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
    {"codeActionProvider", {{"codeActionKinds", {"quickfix", "source.fixAll"}}}},
    {"hoverProvider", true},
    {"documentSymbolProvider", true},
    {"documentFormattingProvider", true},
    {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}}};

// Every case runs in a session of its own with all messages at time 0, and PublishDue is not
// called. Diagnostics therefore show up only where a request has the text checked first, which is
// why opening and closing a map gives just the clearing message.
TEST(LspServer, Protocol) {
  struct Case {
    const char* name;
    bool initialize;  // initialize and initialized first, their answers not compared
    std::vector<Parsed> in;
    std::vector<Parsed> out;
  };
  const Parsed initialize = Session::Request(1, "initialize", {{"capabilities", Parsed::object()}});
  const Parsed hover = Session::Request(2, "textDocument/hover", At(6, 1));
  const Parsed open = Session::Notification(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", kUri}, {"languageId", "ekm"}, {"version", 1}, {"text", kMap}}}});
  // Where `out` is shorter than `in`, the silence is part of the test. A didOpen before initialize
  // or after shutdown is dropped without a word, having no id to answer, and so are an unknown
  // notification and a cancellation. Of the six malformed or odd messages the last gets nothing:
  // it is a response to a request of the server's own. In the case of changes beyond the end, only
  // the second is logged: a character past its line's end is clamped silently, a line past the
  // text's end is not.
  const std::vector<Case> cases = {
      {"the lifecycle",
       false,
       {initialize, Session::Notification("initialized", Parsed::object()),
        Session::Request(2, "shutdown", nullptr), Session::Notification("exit", nullptr)},
       {Result(1, {{"capabilities", kCapabilities},
                   {"serverInfo", {{"name", "evkmap"}, {"version", "0.1.0"}}}}),
        Result(2, nullptr)}},
      {"UTF-8 positions when the client offers them",
       false,
       {Session::Request(
           1, "initialize",
           {{"capabilities", {{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}}}})},
       {[] {
         Parsed capabilities = kCapabilities;
         // UTF-8 is taken although the client lists UTF-16 first, so the order of the offer does
         // not decide. This member is the only difference from kCapabilities.
         capabilities["positionEncoding"] = "utf-8";
         return Result(1, {{"capabilities", capabilities},
                           {"serverInfo", {{"name", "evkmap"}, {"version", "0.1.0"}}}});
       }()}},
      {"requests before initialize",
       false,
       {hover, open, Session::Request(3, "shutdown", nullptr)},
       {Error(2, -32002,
              "textDocument/hover: the server is not initialized: initialize comes first"),
        Error(3, -32002, "shutdown: the server is not initialized: initialize comes first")}},
      {"initialize twice",
       true,
       {initialize},
       {Error(1, -32600, "initialize: the server is initialized already")}},
      {"an unknown method, an unknown notification, a cancellation",
       true,
       {Session::Request(7, "textDocument/rename", Parsed::object()),
        Session::Notification("telemetry/whatever", Parsed::object()),
        Session::Notification("$/cancelRequest", {{"id", 7}})},
       {Error(7, -32601, "unknown method textDocument/rename")}},
      {"a notification sent as a request, a request sent as a notification",
       true,
       {Session::Request(4, "initialized", Parsed::object()),
        Session::Notification("textDocument/hover", At(0, 0))},
       {Error(4, -32601, "initialized is a notification, not a request: it takes no id"),
        Logged(2, "textDocument/hover is a request and came without an id: not answered")}},
      {"messages that are no JSON-RPC requests",
       true,
       {Parsed::array({1, 2}), Parsed{{"jsonrpc", "2.0"}, {"id", {{"x", 1}}}, {"method", "a"}},
        Parsed{{"id", 5}, {"method", "shutdown"}},
        Parsed{{"jsonrpc", "2.0"}, {"id", 6}, {"method", 12}},
        Parsed{{"jsonrpc", "2.0"}, {"id", 8}},
        Parsed{{"jsonrpc", "2.0"}, {"id", "evkmap-1"}, {"result", nullptr}}},
       {Error(nullptr, -32600,
              "evkmap lsp: a batch of messages is not taken: send them one by one"),
        Error(nullptr, -32600,
              "evkmap lsp: the message's id is neither a string nor a whole number"),
        Error(5, -32600, "evkmap lsp: the message is no JSON-RPC 2.0 (\"jsonrpc\": \"2.0\")"),
        Error(6, -32600, "evkmap lsp: the method is no string"),
        Error(8, -32600, "evkmap lsp: the message has no method")}},
      {"params that are missing or of the wrong kind",
       true,
       {open, Session::Request(3, "textDocument/hover", Document()),
        Session::Request(
            4, "textDocument/hover",
            {{"textDocument", {{"uri", 5}}}, {"position", {{"line", 0}, {"character", 0}}}}),
        Session::Request(5, "textDocument/hover", Parsed::array()),
        Session::Request(6, "textDocument/documentSymbol", Document("file:///x.ekm")),
        Session::Notification("textDocument/didChange", Document())},
       {Error(3, -32602, "textDocument/hover: params.position.line is missing"),
        Error(4, -32602, "textDocument/hover: params.textDocument.uri is no string"),
        Error(5, -32602, "textDocument/hover: params must be an object"),
        Error(6, -32602,
              "textDocument/documentSymbol: file:///x.ekm is not open: textDocument/didOpen "
              "opens it"),
        Logged(1,
               "textDocument/didChange: params.contentChanges is missing: the notification is "
               "dropped")}},
      {"after shutdown only exit",
       true,
       {Session::Request(2, "shutdown", nullptr), hover, open},
       {Result(2, nullptr),
        Error(2, -32600, "textDocument/hover: the server is shut down: only exit may follow")}},
      {"a request checks the text first: the diagnostics, then the answer",
       true,
       {open, hover},
       {Published(Parsed::array({BmpDiagnostic()})), NotChecked(),
        Result(2, {{"contents",
                    {{"kind", "plaintext"},
                     {"value",
                      "hex (0, 0), line 7\n"
                      "bmp 400  TT1 4  TT2 0  TT3 0  RC 0  PL 0  E2 0  E3 0\n"
                      "terrain: ocean (tile map value 7)\n"
                      "tile: 131 (bmp 400 is no tile of the game); no mapset.txt to give its "
                      "entry\n"
                      "roads: none\n\n"
                      "warning: " +
                          kBmpMessage +
                          " [bmp-range]\n"
                          "bmp-range: " +
                          kBmpDescription}}},
                   {"range", Range(6, 0, 6, 31)}})}},
      {"hover on a line with nothing to say",
       true,
       {open, Session::Request(2, "textDocument/hover", At(0, 3))},
       {Published(Parsed::array({BmpDiagnostic()})), NotChecked(), Result(2, nullptr)}},
      {"the rows as symbols, without the hierarchy the client did not offer",
       true,
       {open, Session::Request(2, "textDocument/documentSymbol", Document())},
       {Published(Parsed::array({BmpDiagnostic()})), NotChecked(),
        Result(2,
               Parsed::array({{{"name", "Row 0"},
                               {"kind", 18},
                               {"location", {{"uri", kUri}, {"range", Range(6, 0, 7, 31)}}}}}))}},
      {"formatting: the hex lines in evkin's layout, but for a bmp it gives no terrain",
       true,
       {open, Session::Request(2, "textDocument/formatting",
                               {{"textDocument", {{"uri", kUri}}},
                                {"options", {{"tabSize", 4}, {"insertSpaces", true}}}})},
       {Published(Parsed::array({BmpDiagnostic()})), NotChecked(),
        Result(2, Parsed::array(
                      {{{"range", Range(7, 0, 7, 31)},
                        {"newText", " 12   4   0   0   0   0   0   0" + kTrailingZeros}}}))}},
      {"no code actions where nothing is certain",
       true,
       {open, Session::Request(2, "textDocument/codeAction",
                               {{"textDocument", {{"uri", kUri}}},
                                {"range", Range(6, 0, 6, 0)},
                                {"context", {{"diagnostics", Parsed::array()}}}})},
       {Published(Parsed::array({BmpDiagnostic()})), NotChecked(), Result(2, Parsed::array())}},
      {"changes beyond a line's end or the text's are taken at the end",
       true,
       {open,
        Session::Notification(
            "textDocument/didChange",
            {{"textDocument", {{"uri", kUri}, {"version", 2}}},
             {"contentChanges",
              Parsed::array({{{"range", Range(6, 0, 6, 99)}, {"text", Hex(12, 4, 0)}},
                             {{"range", Range(40, 0, 41, 9)}, {"text", ";the end\r\n"}}})}}),
        Session::Request(2, "textDocument/hover", At(8, 0))},
       {Logged(2, "textDocument/didChange: " + kUri +
                      ": change 2's range lies outside the text: taken as its end"),
        Published(Parsed::array(), 2), NotChecked(), Result(2, nullptr)}},
      {"closing clears the diagnostics",
       true,
       {open, Session::Notification("textDocument/didClose", Document())},
       {{{"jsonrpc", "2.0"},
         {"method", "textDocument/publishDiagnostics"},
         {"params", {{"uri", kUri}, {"diagnostics", Parsed::array()}}}}}},
  };
  for (const Case& c : cases) {
    Session session;
    // Initialize() empties the list of sent messages, so `out` has only the answers to `in`.
    if (c.initialize) session.Initialize();
    for (const Parsed& message : c.in) session.In(message);
    const std::vector<Parsed> out = session.Out();
    // EXPECT rather than ASSERT: with a message too many or too few, the loop below still compares
    // those that both lists have, up to the shorter length, and so shows where they part.
    EXPECT_EQ(out.size(), c.out.size()) << c.name;
    for (std::size_t i = 0; i < std::min(out.size(), c.out.size()); ++i) {
      EXPECT_EQ(out[i], c.out[i]) << c.name << ", message " << i;
    }
  }
}

// Bytes that are no JSON, or no UTF-8, are a parse error that names no
// request, with the reason; the session goes on.
TEST(LspServer, ParseErrors) {
  // The bodies are an object cut short, no bytes at all, and a didOpen whose text has the lone
  // byte E9, which is no UTF-8. The last is a notification, yet it is answered: what cannot be
  // parsed cannot be known to lack an id.
  for (const std::string& body :
       {std::string("{\"jsonrpc\": \"2.0\", "), std::string(""),
        std::string("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\"params\":{"
                    "\"textDocument\":{\"uri\":\"file:///m.ekm\",\"text\":\"\xE9t\xE9\"}}}")}) {
    Session session;
    session.Initialize();
    session.InText(body);
    // An ordinary request after the bad bytes: its normal answer shows that the server kept its
    // state and still takes messages.
    session.In(Session::Request(2, "shutdown", nullptr));
    const std::vector<Parsed> out = session.Out();
    // ASSERT, because the lines below index both messages.
    ASSERT_EQ(out.size(), 2u) << body;
    EXPECT_EQ(out[0]["id"], nullptr);
    EXPECT_EQ(out[0]["error"]["code"], -32700);
    // Only the start is compared; what follows is the JSON library's own account of the place and
    // cause.
    EXPECT_TRUE(out[0]["error"]["message"].get<std::string>().starts_with(
        "evkmap lsp: the message is no JSON: [json.exception.parse_error"))
        << out[0];
    EXPECT_EQ(out[1], Result(2, nullptr));
  }
}

// The exit status a session ends with: 0 only after shutdown.
TEST(LspServer, Exit) {
  for (const bool shutdown : {false, true}) {
    Session session;
    session.Initialize();
    if (shutdown) session.In(Session::Request(2, "shutdown", nullptr));
    // Also holds after `shutdown`, which by itself does not end the session: the caller's loop has
    // to go on reading until `exit`.
    EXPECT_FALSE(session.server().exited());
    session.In(Session::Notification("exit", nullptr));
    EXPECT_TRUE(session.server().exited());
    // The caller derives the exit status from this flag, 0 when it is set and 1 when not; exited()
    // is true either way.
    EXPECT_EQ(session.server().shut_down(), shutdown);
  }
}

// The diagnostics are check's findings, each where check puts it: check
// --all's JSON of the same bytes in a file, line for line, column for
// column, with the findings that follow from a cause pointing at it.
TEST(LspServer, DiagnosticsAreChecksFindings) {
  std::vector<std::string> rows(6, Hex(12, 4, 0));
  const std::string shifted = [&] {
    std::string text = EvkFile(3, 2, rows);
    // insert() throws when find() gives npos, so a change of EvkFile's comments that loses ";Row
    // 1" fails loudly here instead of testing an unshifted map.
    text.insert(text.find(";Row 1"), "\r\n");  // an empty line: row 1 one hex late
    return text;
  }();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"values out of range", EvkFile(2, 1, {Hex(400, 20, 300), Hex(12, 4, 0)})},
      {"a line shift with what follows from it", shifted},
      {"a byte order mark", "\xEF\xBB\xBF" + EvkFile(1, 1, {Hex(12, 4, 0)})},
      {"lines ended by LF alone, a tab, a control byte",
       ";Hexes across (x)\n1\n;Hexes up/down (y)\n1\n 12\t  4   0   0\x01  0   0   0   0\n"},
      {"a road that meets none", EvkFile(2, 1, {Hex(12, 4, 2), Hex(12, 4, 0)})},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The same bytes go to the command through this file and to the server through didOpen. The
    // server's URI names this file as well, so both look for mapset.txt from the same folder.
    evk::testing::WriteFile(dir / "m.ekm", c.bytes);
    const auto run = evk::testing::RunEvkmapIn(dir, {"check", "--all", "--format=json", "m.ekm"});
    // Copied into a value, since the parsed whole is a temporary that is gone at the end of this
    // line.
    const Parsed findings = Parsed::parse(run.out)["files"][0]["findings"];
    Session session;
    // With UTF-8 positions a character is a byte, the unit of check's columns, so the two can be
    // compared without converting the text.
    session.Initialize({{"general", {{"positionEncodings", {"utf-8"}}}}});
    const std::string uri = "file://" + dir.path() + "/m.ekm";
    session.Open(uri, c.bytes);
    // Any request about the document would do: it has the text checked at once, without a call of
    // PublishDue, and the diagnostics go out before the answer. That is why at(0) below is the
    // publication.
    session.In(Session::Request(9, "textDocument/documentSymbol", Document(uri)));
    const Parsed diagnostics = session.Out().at(0)["params"]["diagnostics"];
    // Lines that end in LF: the protocol's lines are the file's.
    const lsp::TextDocument document(c.bytes);
    // ASSERT, because the loop indexes both lists by the same number; a reading past the end of a
    // const JSON array is undefined.
    ASSERT_EQ(diagnostics.size(), findings.size()) << c.name << "\n" << run.out;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      const Parsed& finding = findings[i];
      const Parsed& diagnostic = diagnostics[i];
      const std::string what = std::string(c.name) + ", finding " + std::to_string(i);
      EXPECT_EQ(diagnostic["message"], finding["message"]) << what;
      EXPECT_EQ(diagnostic["code"], finding["check"]) << what;
      // Check's note becomes the protocol's 3, information. at() throws for a severity not listed,
      // so a new one has to be added here.
      const std::map<std::string, int> severities = {{"error", 1}, {"warning", 2}, {"note", 3}};
      EXPECT_EQ(diagnostic["severity"], severities.at(finding["severity"])) << what;
      // Check's place, a line and a byte, as a place in the text.
      const auto offset = [&](int line, int column) {
        return document.LineStart(line - 1) + static_cast<std::size_t>(column - 1);
      };
      const auto at = [&](const Parsed& position) {
        // Both places are compared as byte offsets, so that a position and a line and column that
        // mean the same byte count as equal.
        return document.OffsetOf({position["line"], position["character"]},
                                 PositionEncoding::kUtf8);
      };
      EXPECT_EQ(at(diagnostic["range"]["start"]),
                offset(finding.value("line", 1), finding.value("column", 1)))
          << what;
      // Without an endColumn check gives no end to compare with, so only the start is held to it.
      if (finding.contains("endColumn")) {
        EXPECT_EQ(at(diagnostic["range"]["end"]), offset(finding["line"], finding["endColumn"]))
            << what;
      }
      // Checked in both directions: a finding with a cause must point at it, and one without must
      // not carry the member.
      EXPECT_EQ(diagnostic.contains("relatedInformation"), finding.contains("followsFrom")) << what;
      if (finding.contains("followsFrom")) {
        const Parsed& cause = diagnostic["relatedInformation"][0]["location"];
        EXPECT_EQ(cause["uri"], uri) << what;
        // The protocol's line counts from 0 and check's from 1, hence the + 1.
        EXPECT_EQ(cause["range"]["start"]["line"].get<int>() + 1, finding["followsFrom"]["line"])
            << what;
      }
    }
  }
}

// Applies the edits of a workspace edit to `text`, as a client does.
std::string Applied(std::string text, const Parsed& edit, PositionEncoding encoding) {
  // The two shapes of a workspace edit: a list of versioned document changes, or a map from URI to
  // edits. Only the first document of either is read, as the edits here touch a single file.
  Parsed edits = edit.contains("documentChanges") ? edit["documentChanges"][0]["edits"]
                                                  : edit["changes"].begin().value();
  // All ranges of an edit refer to the text before any of it is applied, so every offset is worked
  // out on the unedited text, before the first replacement below.
  const lsp::TextDocument document(text);
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> spans;
  for (const Parsed& e : edits) {
    const auto offset = [&](const Parsed& at) {
      return document.OffsetOf({at["line"], at["character"]}, encoding);
    };
    spans.emplace_back(offset(e["range"]["start"]), offset(e["range"]["end"]), e["newText"]);
  }
  // Sorted by start and then applied from the last to the first, so that a replacement does not
  // move the places still to come. With edits at 10 and 50, doing 50 first leaves 10 right even if
  // the length changes.
  std::sort(spans.begin(), spans.end());
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    // replace() wants a length, hence end minus start; an insertion has a length of 0.
    text.replace(std::get<0>(*span), std::get<1>(*span) - std::get<0>(*span), std::get<2>(*span));
  }
  return text;
}

// Fix all certain gives fix's bytes; each finding's quick fix gives what fix
// makes of that repair alone; formatting changes nothing check reads.
TEST(LspServer, EditsAreFixs) {
  std::vector<std::string> hexes(6, Hex(12, 4, 0));
  std::string broken = EvkFile(3, 2, hexes);
  // Done before the next line's erase, but the order is free: that one touches the first line end
  // of the file, far ahead of ";Row 1".
  broken.insert(broken.find(";Row 1"), "\r\n");  // a line shift
  // Erases one character at the first "\r\n", which is the CR; the LF stays and still ends the
  // line.
  broken.erase(broken.find("\r\n"), 1);          // a line end without CR
  // rfind() puts the tab in the last place where two spaces stand before a 4, overwriting the
  // first of them. A space remains, so the numbers stay apart and the length is unchanged.
  broken[broken.rfind("  4")] = '\t';            // a tab in a data line: no finding
  // Overwrites the first of three spaces, so two are left and the fields of the line still stand
  // apart.
  broken[broken.find("   0")] = '\x01';          // a control byte
  const std::string uri = "file:///nowhere/broken.ekm";
  // Both forms of the edit must give the same bytes; which one the server uses depends on whether
  // the client says it supports documentChanges.
  for (const bool versioned : {false, true}) {
    Session session;
    session.Initialize({{"workspace", {{"workspaceEdit", {{"documentChanges", versioned}}}}}});
    session.Open(uri, broken);
    // The range runs past the last line, so that the quick fixes of the whole file are offered and
    // not those of one place.
    session.In(Session::Request(2, "textDocument/codeAction",
                                {{"textDocument", {{"uri", uri}}},
                                 {"range", Range(0, 0, 40, 0)},
                                 {"context", {{"diagnostics", Parsed::array()}}}}));
    // Kept in a variable because `actions` and `fix_all` below refer into it.
    const std::vector<Parsed> out = session.Out();
    const Parsed& actions = out.back()["result"];
    ASSERT_FALSE(actions.empty());
    // "Fix all certain" comes after the quick fixes, so it is the last action.
    const Parsed& fix_all = actions.back();
    EXPECT_EQ(fix_all["title"], "Fix all certain");
    EXPECT_EQ(fix_all["kind"], "source.fixAll");
    EXPECT_EQ(fix_all["edit"].contains("documentChanges"), versioned);
    EXPECT_EQ(Applied(broken, fix_all["edit"], PositionEncoding::kUtf16),
              FixEvkMapText(broken, {}).bytes);
    // A quick fix for each repair that FixesOneByOne lists, each FixOne's,
    // but the tab's, which answers no finding of check's.
    std::vector<std::string> made;
    // Each FixOne starts from `broken` again, not from the result of the one before, as a client
    // would apply one quick fix by itself.
    for (const Fixed& fix : FixesOneByOne(broken)) {
      if (fix.check == Check::kControlByte && fix.line == 15) continue;
      made.push_back(FixOne(broken, fix).bytes);
    }
    // Of the four damages the tab's is skipped, which leaves the empty line, the missing CR and
    // the control byte. The count also guards the comparison below from passing on two empty
    // lists.
    ASSERT_EQ(made.size(), 3u);
    std::vector<std::string> offered;
    for (const Parsed& action : actions) {
      if (action["kind"] != "quickfix") continue;
      EXPECT_TRUE(action["title"].get<std::string>().starts_with("evkmap fix: ")) << action;
      // A quick fix names the diagnostics it resolves, so that the client can offer it at the
      // finding.
      EXPECT_FALSE(action["diagnostics"].empty()) << action;
      offered.push_back(Applied(broken, action["edit"], PositionEncoding::kUtf16));
    }
    // Both lists are sorted because only the set of results matters here, not the order in which
    // the actions are offered.
    std::sort(made.begin(), made.end());
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, made);
    // Only the kinds asked for.
    session.In(
        Session::Request(3, "textDocument/codeAction",
                         {{"textDocument", {{"uri", uri}}},
                          {"range", Range(0, 0, 0, 0)},
                          {"context", {{"diagnostics", Parsed::array()}, {"only", {"source"}}}}}));
    // Kinds are hierarchical in the protocol: "source" asks for "source.fixAll" as well, but not
    // for "quickfix", so just the one action is left.
    const Parsed only = session.Out().back()["result"];
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0]["kind"], "source.fixAll");
  }
}

TEST(LspServer, FormattingKeepsWhatIsRead) {
  // What the first two lines below come to: +12 is 12, 001 is 1, and an eighth number left out is
  // written as 0. The other lines are to stay as they are, because a rewrite could change what is
  // read from them or hide a fault.
  const std::string evkin_line = " 12   4   1   0   0   0  -1   0" + kTrailingZeros;
  struct Case {
    const char* name;
    std::string line;
    std::string formatted;  // empty: left as it is
  };
  const std::vector<Case> cases = {
      {"spaced by hand", "12 4 1 0 0 0 -1", evkin_line},
      {"tabs, a plus sign and leading zeros", "+12\t4\t001 0 0 0 -1 0 0 0", evkin_line},
      {"in evkin's layout already", evkin_line, ""},
      {"a number with text joined", "12 4 1 0 0x11 0 -1", ""},
      {"a value beyond its field", "12 4 1 0 300 0 -1", ""},
      {"a non-zero number after the eighth", "12 4 1 0 0 0 -1 0 5", ""},
      {"fewer than five numbers", "12 4 1", ""},
      {"a control byte", "12 4 1 0 0\x01 0 -1", ""},
  };
  for (const Case& c : cases) {
    // The comment has several spaces in a row, so a formatter that touched more than hex lines
    // would be caught here.
    const std::string text = ";a comment   as it is\r\n" + EvkFile(1, 1, {c.line});
    Session session;
    session.Initialize();
    session.Open(kUri, text);
    // The params have no `options`: the layout is evkin's and not the client's choice.
    session.In(Session::Request(2, "textDocument/formatting", Document()));
    // The answer comes last, after the diagnostics and any log line, whose number differs from
    // case to case.
    const Parsed edits = session.Out().back()["result"];
    // Comparing the text after the edits, not the edits, lets an empty answer pass as "left as it
    // is".
    const std::string formatted =
        Applied(text, {{"changes", {{kUri, edits}}}}, PositionEncoding::kUtf16);
    EXPECT_EQ(formatted, c.formatted.empty()
                             ? text
                             : ";a comment   as it is\r\n" + EvkFile(1, 1, {c.formatted}))
        << c.name;
  }
}

// The diagnostics wait for the changes to pause, and then are the latest
// text's; under changes that never pause they come all the same, at most
// the longest wait after the first change not yet checked.
TEST(LspServer, DiagnosticsAreDebounced) {
  Session session;
  // 100 ms instead of the default of 200. The first `{}` is JSON null and not an empty object, so
  // these capabilities count as missing.
  session.Initialize({}, {{"initializationOptions", {{"debounceMilliseconds", 100}}}});
  session.Open(kUri, kMap, 0);
  EXPECT_EQ(session.server().DueIn(0), 0);  // an opened map at once
  session.server().PublishDue(0);
  EXPECT_EQ(session.Out().at(0), Published(Parsed::array({BmpDiagnostic()})));
  // Publishing takes the document off the waiting list, so the caller's loop may sleep until the
  // next message.
  EXPECT_EQ(session.server().DueIn(0), std::nullopt);
  // A change every 10 ms for 3 s: bmp 400 goes to 401, 402, ...
  std::vector<std::int64_t> published;
  // Declared outside the loop because the checks after it go on from its last value, 3000.
  std::int64_t now = 0;
  // The numbers run from 401 to 700, all of three digits, so the range (6, 0) to (6, 3) covers the
  // whole number at each step.
  for (int step = 1; step <= 300; ++step) {
    now = 10 * step;
    session.In(Session::Notification(
                   "textDocument/didChange",
                   {{"textDocument", {{"uri", kUri}, {"version", step + 1}}},
                    {"contentChanges", Parsed::array({{{"range", Range(6, 0, 6, 3)},
                                                       {"text", std::to_string(400 + step)}}})}}),
               now);
    // Right after a change something is waiting, so the optional has a value. The wait is at most
    // the debounce time, and less once the longest wait is nearer.
    ASSERT_LE(*session.server().DueIn(now), 100);
    session.server().PublishDue(now);
    for (const Parsed& message : session.Out()) {
      // The line about the missing mapset.txt went out with the first diagnostics and must not
      // come again: the reason is logged only when it changes.
      ASSERT_EQ(message["method"], "textDocument/publishDiagnostics");
      EXPECT_EQ(message["params"]["version"], step + 1);  // the text as it stands
      EXPECT_EQ(message["params"]["diagnostics"][0]["message"],
                "bmp " + std::to_string(400 + step) +
                    " is no tile of the game (1 to 237): evkout writes tile 131");
      // The change at 10 ms makes the first publication due at 10 + 1000 = 1010. The change at
      // 1010 arrives before PublishDue and is covered by it, so the next wait starts at 1020 and
      // ends at 2020. The one after that starts at 2030 and would end at 3030, beyond the loop.
      published.push_back(now);
    }
  }
  // Changes that never pause: diagnostics a second after the first change
  // not yet checked (at 10 ms, then at 1020 ms).
  EXPECT_EQ(published, (std::vector<std::int64_t>{1010, 2020}));
  // Then a pause: the last text's diagnostics, once, a second after 2030 ms.
  EXPECT_EQ(session.server().DueIn(now), 30);
  // 3029 ms, one short of the longest wait. The debounce alone would have waited until 3000 + 100
  // = 3100, so it is the longest wait that decides here.
  session.server().PublishDue(now + 29);
  EXPECT_TRUE(session.Out().empty());
  session.server().PublishDue(now + 30);
  const std::vector<Parsed> out = session.Out();
  ASSERT_EQ(out.size(), 1u);
  // The last step, 300, sent version 300 + 1.
  EXPECT_EQ(out[0]["params"]["version"], 301);
  EXPECT_EQ(session.server().DueIn(now + 30), std::nullopt);
  // A single change waits for the debounce time.
  session.In(
      Session::Notification(
          "textDocument/didChange",
          {{"textDocument", {{"uri", kUri}, {"version", 302}}},
           {"contentChanges", Parsed::array({{{"range", Range(6, 0, 6, 3)}, {"text", "12"}}})}}),
      5000);
  EXPECT_EQ(session.server().DueIn(5000), 100);
  // The map was checked up to date before this change, so the longest wait counts from 5000 and
  // ends only at 6000; the debounce, at 5100, comes first.
  session.server().PublishDue(5100);
  // bmp 12 lies within 1 to 237, so the list is empty, and an empty list is still published to
  // clear the earlier finding.
  EXPECT_EQ(session.Out().at(0)["params"]["diagnostics"], Parsed::array());
}

// mapset.txt beside the map, else in the workspace folder; a change to it
// checks the open maps again.
TEST(LspServer, MapsetBesideOrInTheWorkspace) {
  // bmp 12 has TT1 4 in the map and TT1 0 in this mapset.txt.
  const std::string mapset = "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n12 0 0 0 0 0 0 0 0\r\n";
  const std::string map = EvkFile(1, 1, {Hex(12, 4, 0)});
  TempDir dir;
  evk::testing::WriteFile(dir / "m.ekm", map);
  // Counts the terrain-tile findings in the first publication, or gives -1 when there is none, so
  // that "published without findings" and "not published" cannot be confused.
  const auto terrain_checks = [](const std::vector<Parsed>& out) {
    for (const Parsed& message : out) {
      if (message["method"] != "textDocument/publishDiagnostics") continue;
      const Parsed& diagnostics = message["params"]["diagnostics"];
      return std::count_if(diagnostics.begin(), diagnostics.end(),
                           [](const Parsed& d) { return d["code"] == "terrain-tile"; });
    }
    return std::ptrdiff_t{-1};
  };
  // The map lies one folder below the root, so that beside the map and in the workspace folder are
  // two different places.
  const std::string uri = "file://" + dir.path() + "/maps/m.ekm";
  std::filesystem::create_directory(dir / "maps");
  evk::testing::WriteFile(dir / "maps/m.ekm", map);
  // The name beside the map is in capitals and the other in small letters: the file is to be found
  // in either case.
  for (const bool beside : {true, false}) {
    evk::testing::WriteFile(beside ? dir / "maps/MAPSET.TXT" : dir / "mapset.txt", mapset);
    Session session;
    // The root URI stands for the workspace folder here; the map's own folder would not lead to
    // the file one level up.
    session.Initialize({}, {{"rootUri", "file://" + dir.path()}});
    session.Open(uri, map);
    // An opened map is due at once, so time 0 is enough.
    session.server().PublishDue(0);
    EXPECT_EQ(terrain_checks(session.Out()), 1) << beside;
    // Removed before the notification, as a client reports a deletion after the fact. It also
    // keeps the first round's file from being found in the second, where only the workspace folder
    // may have one.
    std::filesystem::remove(beside ? dir / "maps/MAPSET.TXT" : dir / "mapset.txt");
    session.In(
        Session::Notification(
            "workspace/didChangeWatchedFiles",
            {{"changes", Parsed::array({{{"uri", "file://" + dir.path() +
                                                     (beside ? "/maps/MAPSET.TXT" : "/mapset.txt")},
                                         {"type", 3}}})}}),
        10);
    // The notification came at 10 ms and is debounced like a change of the text, so by 10 + 200 =
    // 210 the map is due.
    session.server().PublishDue(10 + kDefaultDebounce);
    const std::vector<Parsed> out = session.Out();
    EXPECT_EQ(terrain_checks(out), 0) << beside;
    // The first check had its mapset.txt, so the reason for leaving out terrain-tile is new and is
    // logged now.
    EXPECT_EQ(out.back(), NotChecked(uri)) << beside;
  }
}

// A client that can watch files is asked to watch mapset.txt.
TEST(LspServer, AsksToWatchMapset) {
  // The two messages are sent by hand, since Session::Initialize() would throw away the very
  // request this test looks for.
  Session session;
  session.In(Session::Request(
      1, "initialize",
      {{"capabilities",
        {{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}}}}));
  session.In(Session::Notification("initialized", Parsed::object()));
  const std::vector<Parsed> out = session.Out();
  // The answer to `initialize` and then the server's own request, which has to wait for
  // `initialized`.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(
      out[1],
      Parsed({{"jsonrpc", "2.0"},
              {"id", "evkmap-1"},
              {"method", "client/registerCapability"},
              {"params",
               {{"registrations",
                 {{{"id", "evkmap-mapset"},
                   {"method", "workspace/didChangeWatchedFiles"},
                   {"registerOptions",
                    {{"watchers",
                      {{{"globPattern", "**/[mM][aA][pP][sS][eE][tT].[tT][xX][tT]"}}}}}}}}}}}}));
}

// Every check has its description from the manual page, as plain text.
TEST(LspServer, EveryCheckHasTheManualsDescription) {
  for (const Rule& rule : kRules) {
    const std::string_view text = ManualDescription(rule.check);
    EXPECT_FALSE(text.empty()) << rule.name;
    // A backslash or a line end would be left over from the manual page's markup, and the text is
    // shown to the user as plain text.
    EXPECT_EQ(text.find_first_of("\\\n"), std::string_view::npos) << rule.name << ": " << text;
    EXPECT_TRUE(text.ends_with(".")) << rule.name << ": " << text;
  }
  // Written out word for word, so a change of these entries in the manual page has to be made here
  // too.
  EXPECT_EQ(ManualDescription(Check::kTt1Range),
            "A TT1 outside 0 to 16: tile map value 1 and terrain value 0 are written.");
  EXPECT_EQ(ManualDescription(Check::kHexCount),
            "The file ends before W x H hex lines: evkout refuses it, naming the count. Without "
            ";Row and ;x= comments to show the rows, it names the W or H that the count of hex "
            "lines would make whole, as does lines-after-end.");
}

TEST(LspServer, FileNameOfUri) {
  // Escapes are decoded: %20 is a space in the file name.
  EXPECT_EQ(FileNameOfUri("file:///maps/a%20b.ekm"), "/maps/a b.ekm");
  // The host localhost counts as no host and is dropped from the name.
  EXPECT_EQ(FileNameOfUri("file://localhost/maps/x.ekm"), "/maps/x.ekm");
  // The scheme is matched whatever its case, and an escape cut short, here "%2", stays in the name
  // as it is.
  EXPECT_EQ(FileNameOfUri("FILE:///m%2"), "/m%2");
  EXPECT_EQ(FileNameOfUri("untitled:Untitled-1"), std::nullopt);
  // A decoded zero byte would end the name early for the system's file calls, so such a URI names
  // no file.
  EXPECT_EQ(FileNameOfUri("file:///a%00b"), std::nullopt);
}

}  // namespace
}  // namespace evkmap::lsp
