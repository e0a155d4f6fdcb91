#ifndef EVKMAP_LSP_SERVER_H_
#define EVKMAP_LSP_SERVER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/lsp/map_document.h"

// `evkmap lsp`: a language server for EVK map files, over JSON-RPC 2.0.
// The server takes one message at a time and answers it at once; what it
// sends goes through `send`, a whole message's JSON each time. Time comes
// from the caller, in milliseconds of a steady clock, so that the
// debouncing of the diagnostics is the caller's loop's to wait for: after a
// change a document's findings are due once no change has come for the
// debounce time (or, under changes that never stop, once the longest wait
// has passed), and only then is its text checked, as it stands then.
namespace evkmap::lsp {

// The error codes of JSON-RPC and of the protocol.
enum class ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
};

// How long the diagnostics wait after the last change, by default and at
// most (initializationOptions.debounceMilliseconds may ask for another),
// and how long at most after the first change not yet checked.
inline constexpr std::int64_t kDefaultDebounce = 200;
inline constexpr std::int64_t kLongestDebounce = 10'000;
inline constexpr std::int64_t kLongestWait = 1'000;

// The params of one message as its handler reads them. Each accessor gives
// the member at a path ("textDocument.uri") of an object in them, named in
// what the answer says as "params." `shown` and the path; the first one
// missing or of the wrong kind is what the message is answered with (an
// InvalidParams error, or a line in the log for a notification), and the
// accessor gives a stand-in: none, an empty string, 0.
class Params {
 public:
  explicit Params(const Json& params) : params_(params) {}
  [[nodiscard]] const Json& root() const { return params_; }
  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  void Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }

  // Null counts as missing, which is a fault only when `needed`.
  [[nodiscard]] const Json* Member(const Json& object, std::string_view path,
                                   std::string_view shown, bool needed = true);
  [[nodiscard]] const std::string& Text(const Json& object, std::string_view path,
                                        std::string_view shown = "");
  [[nodiscard]] std::int64_t Integer(const Json& value, std::string_view shown);
  [[nodiscard]] std::int64_t Integer(const Json& object, std::string_view path,
                                     std::string_view shown);
  [[nodiscard]] Position PositionAt(const Json& object, const std::string& path,
                                    std::string_view shown);
  // True only for a member that is true.
  [[nodiscard]] bool Flag(std::string_view path);

 private:
  static std::string Shown(std::string_view shown, std::string_view path);
  const Json& params_;
  std::string error_;
};

class Server {
 public:
  // Sends one message; false when it could not be written.
  using Send = std::function<bool(std::string_view json)>;
  explicit Server(Send send);

  // One message as the framing gave it, at time `now`.
  void Receive(std::string_view body, std::int64_t now);
  // A fault of the framing, such as a header without Content-Length:
  // answered with a parse error that names no request.
  void Fault(const std::string& what);

  // Milliseconds from `now` until the next document's diagnostics are due:
  // 0 when one is due now, none while nothing waits.
  [[nodiscard]] std::optional<std::int64_t> DueIn(std::int64_t now) const;
  // Checks every document whose diagnostics are due at `now` and publishes them.
  void PublishDue(std::int64_t now);

  // Whether `exit` came, and the status the server then ends with: 0 when
  // `shutdown` came before it, else 1.
  [[nodiscard]] bool exited() const { return exited_; }
  [[nodiscard]] bool shut_down() const { return shut_down_; }
  // Whether a message could not be sent: the other side is gone.
  [[nodiscard]] bool send_failed() const { return send_failed_; }

 private:
  struct Open {
    MapDocument document;
    std::optional<std::int64_t> due;  // when its diagnostics are due
    std::int64_t first_change = 0;    // the first change not yet checked
    std::string not_checked;          // the reason last logged
  };

  void Dispatch(const std::string& method, Params& params, const Json* id, std::int64_t now);
  [[nodiscard]] Json Initialize(Params& params);
  void Initialized();
  void DidOpen(Params& params, std::int64_t now);
  void DidChange(Params& params, std::int64_t now);
  void DidSave(Params& params, std::int64_t now);
  void DidClose(Params& params);
  void DidChangeWatchedFiles(Params& params, std::int64_t now);
  void DidChangeWorkspaceFolders(Params& params, std::int64_t now);
  [[nodiscard]] Json CodeAction(Params& params);
  [[nodiscard]] Json Hover(Params& params);
  [[nodiscard]] Json DocumentSymbol(Params& params);
  [[nodiscard]] Json Formatting(Params& params);

  // The open document `params.textDocument.uri` names, checked; none (and
  // the params' fault) when there is none.
  Open* Checked(Params& params);
  // Marks a document's diagnostics as due: at once, or after the debounce.
  void Due(Open& open, std::int64_t now, bool at_once);
  void CheckAndPublish(Open& open);
  void LogMessage(int type, const std::string& text);

  void SendMessage(const Json& message);
  void Respond(const Json& id, Json result);
  void RespondError(const Json& id, ErrorCode code, const std::string& message);

  Send send_;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
  bool send_failed_ = false;
  PositionEncoding encoding_ = PositionEncoding::kUtf16;
  bool hierarchical_symbols_ = false;
  bool versioned_edits_ = false;
  bool watch_registration_ = false;
  std::int64_t debounce_ = kDefaultDebounce;
  std::int64_t next_request_ = 1;
  std::vector<std::string> workspace_folders_;  // file names, each ending in a separator
  std::map<std::string, Open> documents_;       // by URI
};

// The file name of a file URI ("file:///maps/x.ekm": "/maps/x.ekm"), none
// for another URI.
[[nodiscard]] std::optional<std::string> FileNameOfUri(std::string_view uri);

}  // namespace evkmap::lsp

#endif  // EVKMAP_LSP_SERVER_H_
