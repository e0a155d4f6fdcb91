/*
 * Gathers the findings of one check run, folds those that follow from a cause under it, and turns
 * the outcome into report text. ReadAndCheck and CheckBytes pass a Findings object to the checking
 * functions, and MoveTo then sorts what it holds into a CheckResult. When all findings are wanted
 * and spilling is allowed, the excess goes to a temporary file in the order found, and Settle
 * rewrites it as sorted runs in a second file. ForEachFinding merges those runs with the findings
 * still in memory. The vectors kept_, keys_ and seqs_ describe the same findings by index and must
 * grow, shrink and be reordered together.
 */
#include "evkmap/check/check.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <queue>
#include <utility>

#include "evkmap/check/findings.h"
#include "formats/ascii.h"
#include "formats/byte_stream.h"
#include "formats/dos_file.h"
#include "formats/map_set_grid.h"
#include "formats/terrain_config.h"
#include "formats/text_format.h"

namespace evkmap {

namespace {

// The cause fields are left alone here; Follow fills them in once a cause is found.
Finding MakeFinding(Check check, const Place& place, std::string message) {
  Finding finding;
  finding.severity = RuleOf(check).severity;
  finding.check = check;
  finding.message = std::move(message);
  finding.line = static_cast<int>(place.line);
  finding.column = static_cast<int>(place.column);
  finding.end_column = static_cast<int>(place.end_column);
  finding.offset = place.offset;
  finding.x = place.x;
  finding.y = place.y;
  return finding;
}

// The number compared with the range of a cause. A cause_key above zero takes the place of the
// line, so a finding can be matched elsewhere than where it is shown.
std::int64_t KeyOf(const Place& place) {
  return place.cause_key > 0 ? place.cause_key : place.line;
}

// The order in which findings are printed: the file as a whole first, then
// by line and column or by offset; those that follow from a cause right
// after it; findings at one place in the order they were found (`seq`).
bool Before(const Finding& a, std::int64_t seq_a, const Finding& b, std::int64_t seq_b) {
  const auto group = [](const Finding& f) {
    return f.cause_line != 0 ? std::pair(f.cause_line, f.cause_column)
                             : std::pair(f.line, f.column);
  };
  if (group(a) != group(b)) return group(a) < group(b);
  // Within a group, findings that stand there themselves come before those folded under them.
  if ((a.cause_line != 0) != (b.cause_line != 0)) return a.cause_line == 0;
  if (a.line != b.line) return a.line < b.line;
  if (a.column != b.column) return a.column < b.column;
  if (a.offset != b.offset) return a.offset < b.offset;
  // Each kept finding gets its own number from next_seq_, so no two compare equal and std::sort,
  // which is not stable, still gives one fixed order.
  return seq_a < seq_b;
}

// A spilled finding as the temporary files hold it: this header, then the
// message, unless it is the same as that of the record of the same check
// before it in the same run (kSameMessage).
struct RecordHeader {
  std::int64_t offset;
  // Stored because the Place is gone by the time Settle matches spilled findings with causes, and
  // a cause_key cannot be worked out again from the finding.
  std::int64_t key;
  std::int64_t seq;
  std::int32_t line;
  std::int32_t column;
  std::int32_t end_column;
  std::int32_t x;
  std::int32_t y;
  std::int32_t cause_line;
  std::int32_t cause_column;
  std::uint32_t message_size;
  std::uint8_t check;
  std::uint8_t claimed;  // its cause is known
};
constexpr std::uint32_t kSameMessage = 0xffffffffu;

// A finding spilled, with what sorting and placing it needs.
struct Item {
  Finding finding;
  std::int64_t key = 0;
  std::int64_t seq = 0;
  bool claimed = false;
};

// A file from std::tmpfile is removed when it is closed, so closing is all the cleanup there is.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TempFile = std::unique_ptr<std::FILE, FileCloser>;

// Writes items one after another, the messages of one check that repeat
// given once.
class RecordWriter {
 public:
  explicit RecordWriter(std::FILE* file) : file_(file) {}
  // Makes the next record of each check carry its message in full. Needed wherever a reader may
  // start, since a new reader has no earlier messages to fall back on.
  void Restart() { last_.fill(nullptr); }
  void Write(const Item& item) {
    const auto check = static_cast<std::size_t>(item.finding.check);
    const Finding& f = item.finding;
    // Three findings of one check with the same 20-byte message take a header and 20 bytes, then
    // two headers alone. Records of other checks in between do not matter, as each check has its
    // own last message.
    const bool same = last_[check] != nullptr && *last_[check] == f.message;
    const RecordHeader header{f.offset,
                              item.key,
                              item.seq,
                              f.line,
                              f.column,
                              f.end_column,
                              f.x,
                              f.y,
                              f.cause_line,
                              f.cause_column,
                              same ? kSameMessage : static_cast<std::uint32_t>(f.message.size()),
                              static_cast<std::uint8_t>(check),
                              static_cast<std::uint8_t>(item.claimed ? 1 : 0)};
    bytes_ += static_cast<std::int64_t>(sizeof header);
    std::fwrite(&header, sizeof header, 1, file_);
    if (!same) {
      std::fwrite(f.message.data(), 1, f.message.size(), file_);
      bytes_ += static_cast<std::int64_t>(f.message.size());
      messages_[check] = f.message;
      last_[check] = &messages_[check];
    }
  }
  // The file offset where the next record will start, provided the writer began on an empty file.
  // Settle records it as the start of a run.
  [[nodiscard]] std::int64_t bytes() const { return bytes_; }

 private:
  std::FILE* file_;
  std::int64_t bytes_ = 0;
  std::array<std::string, kRules.size()> messages_;
  // Null until the check has a message in this run. The pointers lead into messages_ of this same
  // object, so a copied or moved writer would point at the strings of the old one.
  std::array<const std::string*, kRules.size()> last_{};
};

// Reads `count` records from `offset` on, through a buffer of its own, so
// that several readers share one file.
class RecordReader {
 public:
  // The offset must be the start of a run, or of the whole file: a record further on may refer to
  // a message given earlier.
  RecordReader(std::FILE* file, std::int64_t offset, std::int64_t count)
      : file_(file), next_(offset), left_(count) {}
  // Returns false after the last record and also when a record cannot be read in full. After a
  // failure every later call returns false too, so a caller's loop ends.
  bool Read(Item& item) {
    if (left_ == 0) return false;
    RecordHeader header{};
    if (!Take(&header, sizeof header)) return Failed();
    // The stored check number is used as an index, so kRules must list its rules in the order of
    // the Check values. A number outside the table is read as rule 0 to stay within the array.
    const std::size_t check = header.check < kRules.size() ? header.check : 0;
    Finding& f = item.finding;
    f.severity = kRules[check].severity;
    f.check = kRules[check].check;
    if (header.message_size == kSameMessage) {
      f.message = messages_[check];
    } else {
      f.message.resize(header.message_size);
      if (!Take(f.message.data(), f.message.size())) return Failed();
      messages_[check] = f.message;
    }
    f.line = header.line;
    f.column = header.column;
    f.end_column = header.end_column;
    f.offset = header.offset;
    f.x = header.x;
    f.y = header.y;
    // Spilled findings are not the roots of causes, as SpillKept holds those back, so there is no
    // folded count to restore.
    f.folded = 0;
    f.cause_line = header.cause_line;
    f.cause_column = header.cause_column;
    item.key = header.key;
    item.seq = header.seq;
    item.claimed = header.claimed != 0;
    --left_;
    return true;
  }

 private:
  static constexpr std::size_t kBuffer = 4096;
  bool Failed() {
    left_ = 0;
    return false;
  }
  // Copies the next `size` bytes out of the buffer and refills it when it holds too few. With 10
  // bytes left and 64 wanted, the 10 move to the front and up to 4086 more are read behind them.
  bool Take(void* to, std::size_t size) {
    if (end_ - start_ < size) {
      if (end_ > start_) std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
      // A message longer than kBuffer gets a buffer of its own size. Shrinking back afterwards
      // loses nothing, because fewer than `size` bytes are still waiting.
      buffer_.resize(std::max(kBuffer, size));
      // The seek is needed at each refill, since other readers of the same file have moved its
      // position in the meantime.
      if (!evk::SeekFromStart(file_, next_)) return false;
      const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
      next_ += static_cast<std::int64_t>(got);
      end_ += got;
      if (end_ < size) return false;
    }
    std::memcpy(to, buffer_.data() + start_, size);
    start_ += size;
    return true;
  }
  std::FILE* file_;
  // Offset of the first byte not yet in the buffer, which is usually beyond the next record to be
  // returned.
  std::int64_t next_;
  std::int64_t left_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::array<std::string, kRules.size()> messages_;
};

}  // namespace

// The sorted runs of spilled findings, and the order numbers of the findings
// kept in memory beside them.
class SpilledFindings {
 public:
  struct Run {
    std::int64_t offset = 0;
    std::int64_t count = 0;
  };
  TempFile file;
  std::vector<Run> runs;
  std::vector<std::int64_t> memory_seqs;  // of CheckResult::findings

  // Merges the sorted runs with `memory`, holding one finding of each run at a time. `memory` must
  // be sorted by Before and match memory_seqs index for index. The readers are made anew in each
  // call, so a result can be visited again.
  void Visit(const std::vector<Finding>& memory,
             const std::function<void(const Finding&)>& visit) const {
    std::vector<RecordReader> readers;
    std::vector<Item> heads(runs.size());
    readers.reserve(runs.size());
    // std::priority_queue puts its greatest element on top, so the comparison is turned round to
    // bring the earliest finding there.
    const auto later = [&](std::size_t a, std::size_t b) {
      return Before(heads[b].finding, heads[b].seq, heads[a].finding, heads[a].seq);
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> queue(later);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      // Readers, heads and runs share the index r; a run with nothing to read just stays out of
      // the queue.
      readers.emplace_back(file.get(), runs[r].offset, runs[r].count);
      if (readers[r].Read(heads[r])) queue.push(r);
    }
    std::size_t m = 0;
    while (!queue.empty() || m < memory.size()) {
      if (queue.empty() ||
          (m < memory.size() &&
           Before(memory[m], memory_seqs[m], heads[queue.top()].finding, heads[queue.top()].seq))) {
        visit(memory[m++]);
        continue;
      }
      const std::size_t r = queue.top();
      // The queue compares through `heads`, so r has to leave it before Read overwrites heads[r];
      // changing the head of a queued run would break the heap order.
      queue.pop();
      visit(heads[r].finding);
      if (readers[r].Read(heads[r])) queue.push(r);
    }
  }
};

// The findings spilled so far (`raw`, in the order found), and once
// settled, their sorted runs.
struct Findings::Spill {
  TempFile raw;
  std::int64_t raw_count = 0;
  // Holds a bare pointer to `raw` and does not own the file.
  std::unique_ptr<RecordWriter> writer;
  // Shared because MoveTo gives the CheckResult a share, which keeps the sorted file open after
  // the Findings object is gone.
  std::shared_ptr<SpilledFindings> sorted;
  bool failed = false;  // no temporary file: all stays in memory
};

// Spilling needs `all` as well: without it, findings past kFindingsPerCheck are counted and
// dropped, so there is little to move out of memory.
Findings::Findings(const CheckOptions& options)
    : repair_roads(options.repair_roads),
      repair_terrain(options.repair_terrain),
      all_(options.all),
      spill_(options.all && options.spill) {
  // Room for the findings shown of several checks, kept without moves.
  constexpr std::size_t kKeptRoom = 8 * kFindingsPerCheck;
  kept_.reserve(kKeptRoom);
  keys_.reserve(kKeptRoom);
  seqs_.reserve(kKeptRoom);
}

// Defined here because deleting what spilled_ points to needs the complete type Spill.
Findings::~Findings() = default;

void Findings::Keep(Finding finding, const Place& place) {
  kept_.push_back(std::move(finding));
  keys_.push_back(KeyOf(place));
  seqs_.push_back(next_seq_++);
  // Findings that are causes stay in memory through a spill, so they are added to the limit. With
  // a limit of 1000 and 1200 causes, a fixed limit would make each further Keep walk the whole
  // list again.
  if (spill_ && kept_.size() >= kFindingsInMemory + causes_.size()) SpillKept();
}

// Moves the kept findings to the raw file, except those that must stay, and closes the gaps in the
// three vectors. Does nothing once the spill has failed or been settled; findings added after that
// remain in memory.
void Findings::SpillKept() {
  if (!spilled_) spilled_ = std::make_unique<Spill>();
  Spill& spill = *spilled_;
  if (spill.failed || spill.sorted) return;
  if (!spill.raw) {
    spill.raw.reset(std::tmpfile());
    if (!spill.raw) {
      spill.failed = true;
      return;
    }
    spill.writer = std::make_unique<RecordWriter>(spill.raw.get());
  }
  std::vector<bool> is_cause(kept_.size(), false);
  for (const Cause& cause : causes_) {
    if (cause.finding != kUnkept) is_cause[cause.finding] = true;
  }
  std::vector<std::size_t> moved_to(kept_.size(), kUnkept);
  std::size_t stay = 0;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    // Causes stay because Follow still raises their folded count through their index. File access
    // findings stay because FileUnreadable searches the findings in memory and not the spilled
    // ones.
    if (is_cause[i] || kept_[i].check == Check::kFileAccess) {
      moved_to[i] = stay;
      // `stay` never passes i, so a move writes only to slots already dealt with; the test avoids
      // moving a string onto itself.
      if (stay != i) {
        kept_[stay] = std::move(kept_[i]);
        keys_[stay] = keys_[i];
        seqs_[stay] = seqs_[i];
      }
      ++stay;
      continue;
    }
    spill.writer->Write({kept_[i], keys_[i], seqs_[i], kept_[i].cause_line != 0});
    ++spill.raw_count;
  }
  kept_.resize(stay);
  keys_.resize(stay);
  seqs_.resize(stay);
  // The indexes in causes_ must follow the compaction, or later findings would be folded under the
  // wrong one. Each of these findings was held back above, so each has a new place.
  for (Cause& cause : causes_) {
    if (cause.finding != kUnkept) cause.finding = moved_to[cause.finding];
  }
}

// Sorts the spilled findings into runs, giving late claims and hexes on the way. It works once:
// PlaceOnHexes may call it first, and the call from MoveTo then returns at the first line. With
// nothing spilled there is nothing to do.
void Findings::Settle(const std::function<void(int, int&, int&)>* hex_of_line) {
  if (!spilled_ || spilled_->sorted || !spilled_->raw) return;
  SpillKept();
  Spill& spill = *spilled_;
  spill.sorted = std::make_shared<SpilledFindings>();
  SpilledFindings& sorted = *spill.sorted;
  sorted.file.reset(std::tmpfile());
  // C requires a flush or a seek between writing a stream and reading it.
  std::fflush(spill.raw.get());
  RecordReader reader(spill.raw.get(), 0, spill.raw_count);
  if (!sorted.file) {
    // No second file: the findings come back into memory.
    spill.sorted.reset();
    // Keeps a later SpillKept from opening a new raw file. The counts need no change, as spilling
    // did not alter them.
    spill.failed = true;
    for (Item item; reader.Read(item);) {
      kept_.push_back(std::move(item.finding));
      keys_.push_back(item.key);
      seqs_.push_back(item.seq);
    }
    spill.raw.reset();
    return;
  }
  RecordWriter writer(sorted.file.get());
  std::vector<Item> chunk;
  Item last;  // the last one written
  bool any = false;
  // Sorts indexes, not the items themselves, and writes the chunk out as a new run or as more of
  // the last one.
  const auto write_chunk = [&] {
    std::vector<std::size_t> order(chunk.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return Before(chunk[a].finding, chunk[a].seq, chunk[b].finding, chunk[b].seq);
    });
    // A chunk that sorts after the run before it goes on with it.
    const Item& first = chunk[order.front()];
    if (!any || Before(first.finding, first.seq, last.finding, last.seq)) {
      sorted.runs.push_back({writer.bytes(), 0});
      writer.Restart();
    }
    for (const std::size_t k : order) writer.Write(chunk[k]);
    sorted.runs.back().count += static_cast<std::int64_t>(chunk.size());
    // Taken after the chunk has been written and before it is cleared; `first` refers into the
    // chunk as well and is not used past this point.
    last = std::move(chunk[order.back()]);
    any = true;
    chunk.clear();
  };
  for (Item item; reader.Read(item);) {
    Finding& f = item.finding;
    // AddCause looks through kept_ alone, so a finding spilled before its cause was added has not
    // been claimed yet. The first matching cause in the order added wins, as in CauseOf.
    if (!item.claimed) {
      // The first cause that claims what was found before it, as AddCause
      // does for the findings it holds.
      const Check check = f.check;
      for (std::size_t c = 0; c < causes_.size(); ++c) {
        const Cause& cause = causes_[c];
        if (!cause.earlier_too || (cause.checks & CheckBit(check)) == 0 || item.key < cause.from ||
            (cause.to != 0 && item.key >= cause.to)) {
          continue;
        }
        // The finding passes from the plain count of its check to the follower count that Follow
        // raises, so the sum of both stays the same.
        --counts_[static_cast<std::size_t>(check)];
        Follow(check, c, &f);
        break;
      }
    }
    // Done in this pass because a record is not changed once it is in the sorted file. Findings
    // that already have a hex keep it.
    if (hex_of_line != nullptr && f.line > 0 && f.x < 0) (*hex_of_line)(f.line, f.x, f.y);
    chunk.push_back(std::move(item));
    // Bounds the memory used for sorting, however many findings were spilled.
    if (chunk.size() == kFindingsInMemory) write_chunk();
  }
  if (!chunk.empty()) write_chunk();
  std::fflush(sorted.file.get());
  spill.raw.reset();
  spill.writer.reset();
}

// Gives a hex to findings that have a line but none yet. This settles the spill, so it belongs
// after the last cause: claims on spilled findings are made while settling.
void Findings::PlaceOnHexes(const std::function<void(int, int&, int&)>& hex_of_line) {
  for (Finding& finding : kept_) {
    if (finding.line > 0 && finding.x < 0) hex_of_line(finding.line, finding.x, finding.y);
  }
  Settle(&hex_of_line);
}

// Index of the first cause that covers this check and key, or -1. The range leaves out its end,
// and an end of 0 means there is none: from 10 to 20 covers keys 10 to 19, from 10 to 0 covers 10
// and all above.
int Findings::CauseOf(Check check, const Place& place) const {
  const std::int64_t key = KeyOf(place);
  for (std::size_t i = 0; i < causes_.size(); ++i) {
    const Cause& cause = causes_[i];
    if ((cause.checks & CheckBit(check)) != 0 && key >= cause.from &&
        (cause.to == 0 || key < cause.to)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Lets a caller skip building a message that would be dropped. True means the finding has been
// counted and is done with; false means nothing was counted and the caller still has to call Add.
// Despite the name, findings under no cause are handled too.
bool Findings::CountedOnlyUnderCauses(Check check, const Place& place) {
  const auto index = static_cast<std::size_t>(check);
  if (const int cause = CauseOf(check, place); cause >= 0) {
    if (all_ || follower_counts_[index] < static_cast<std::int64_t>(kFindingsPerCheck)) {
      return false;
    }
    Follow(check, static_cast<std::size_t>(cause), nullptr);
    return true;
  }
  std::int64_t& count = counts_[index];
  if (all_ || count < static_cast<std::int64_t>(kFindingsPerCheck)) return false;
  ++count;
  return true;
}

// Counts a finding as following from causes_[cause] and, if one is given, marks it with the place
// of that cause. Null stands for a follower that is counted but not kept. The caller takes it off
// counts_ if it was counted there before.
void Findings::Follow(Check check, std::size_t cause, Finding* finding) {
  ++follower_counts_[static_cast<std::size_t>(check)];
  const std::size_t root = causes_[cause].finding;
  if (root == kUnkept) return;  // counted only, as its cause
  ++kept_[root].folded;
  if (finding != nullptr) {
    finding->cause_line = kept_[root].line;
    finding->cause_column = kept_[root].column;
  }
}

void Findings::Add(Check check, const Place& place, std::string message) {
  const auto index = static_cast<std::size_t>(check);
  if (!causes_.empty()) {
    if (const int cause = CauseOf(check, place); cause >= 0) {
      // Decided before Follow, which raises the follower count: testing it afterwards would keep
      // one finding fewer than kFindingsPerCheck.
      const bool keep =
          causes_[static_cast<std::size_t>(cause)].finding != kUnkept &&
          (all_ || follower_counts_[index] < static_cast<std::int64_t>(kFindingsPerCheck));
      Finding finding = MakeFinding(check, place, std::move(message));
      Follow(check, static_cast<std::size_t>(cause), keep ? &finding : nullptr);
      if (keep) Keep(std::move(finding), place);
      return;
    }
  }
  // Still counted past the limit, so that MoveTo can tell how many were left out.
  if (!all_ && counts_[index] >= static_cast<std::int64_t>(kFindingsPerCheck)) {
    ++counts_[index];
    return;
  }
  ++counts_[index];
  Keep(MakeFinding(check, place, std::move(message)), place);
}

// Adds a finding that explains others: those of the checks in the bit set `checks` whose key lies
// from `from` up to but not including `to`. They are folded under it, whether kept already or
// added later.
void Findings::AddCause(Check check, const Place& place, std::string message, std::uint64_t checks,
                        std::int64_t from, std::int64_t to) {
  // A cause may itself follow from an earlier one (a file that is no text at
  // all); what follows from it then follows from that one. A cause is always
  // kept.
  const int earlier = causes_.empty() ? -1 : CauseOf(check, place);
  const auto index = static_cast<std::size_t>(check);
  std::size_t root = kUnkept;
  if (earlier >= 0) {
    // The new cause takes over the root of the earlier one, so chains stay one level deep and each
    // follower names a finding that is no follower itself.
    root = causes_[static_cast<std::size_t>(earlier)].finding;
    const bool keep = root != kUnkept && (all_ || follower_counts_[index] <
                                                      static_cast<std::int64_t>(kFindingsPerCheck));
    Finding finding = MakeFinding(check, place, std::move(message));
    Follow(check, static_cast<std::size_t>(earlier), keep ? &finding : nullptr);
    if (keep) {
      kept_.push_back(std::move(finding));
      keys_.push_back(KeyOf(place));
      seqs_.push_back(next_seq_++);
    }
  } else if (all_ || counts_[index] < static_cast<std::int64_t>(kFindingsPerCheck)) {
    ++counts_[index];
    // Pushed directly and not through Keep, which might spill at once: the finding is not in
    // causes_ yet, so it would be written out and `root` would no longer point to it.
    root = kept_.size();
    kept_.push_back(MakeFinding(check, place, std::move(message)));
    keys_.push_back(KeyOf(place));
    seqs_.push_back(next_seq_++);
  } else {
    // Counted, not kept: what follows from it stays as it was found.
    ++counts_[index];
  }
  last_cause_registered_ = root != kUnkept;
  if (root == kUnkept) return;
  // The check of the cause itself is taken out of the set, so further findings of the same kind
  // stand on their own and are not folded under this one.
  causes_.push_back({root, checks & ~CheckBit(check), from, to});
  // The findings kept before it that follow from it.
  const Cause& added = causes_.back();
  // Marked once, not searched for each finding: with many causes and all
  // findings kept, the search made this loop cost causes x findings each time.
  std::vector<bool> is_cause(kept_.size(), false);
  for (const Cause& cause : causes_) {
    if (cause.finding < kept_.size()) is_cause[cause.finding] = true;
  }
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    Finding& kept = kept_[i];
    // Findings that already have a cause keep it, and causes are passed over because their own
    // followers name their place. With a range of 10 to 50, a kept finding with key 12 is claimed
    // and one with key 50 is not.
    if (i == root || kept.cause_line != 0 || is_cause[i]) continue;
    const Check found = kept.check;
    const std::int64_t key = keys_[i];
    if ((added.checks & CheckBit(found)) == 0 || key < added.from ||
        (added.to != 0 && key >= added.to)) {
      continue;
    }
    --counts_[static_cast<std::size_t>(found)];
    Follow(found, causes_.size() - 1, &kept);
  }
}

// The last step of a run: sorts what is kept, adds up the counts and moves everything into
// `result`. Call it once, since the contents are moved out and the counts are not reset.
void Findings::MoveTo(CheckResult& result) {
  Settle(nullptr);
  std::vector<std::size_t> order(kept_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return Before(kept_[a], seqs_[a], kept_[b], seqs_[b]);
  });
  result.findings.clear();
  result.findings.reserve(kept_.size());
  for (const std::size_t i : order) result.findings.push_back(std::move(kept_[i]));
  if (spilled_ && spilled_->sorted) {
    // Has to be in the order of result.findings, as Visit pairs the two by index.
    for (const std::size_t i : order) spilled_->sorted->memory_seqs.push_back(seqs_[i]);
    result.spilled = spilled_->sorted;
  }
  kept_.clear();
  result.repairs = std::move(repairs);
  result.likely_repairs = std::move(likely_repairs);
  result.shift_places = std::move(shift_places);
  result.skipped = std::move(skipped);
  result.mapset_misfit = mapset_misfit;
  Severity worst_folded = Severity::kNote;
  for (const Rule& rule : kRules) {
    const std::int64_t count = counts_[static_cast<std::size_t>(rule.check)];
    const std::int64_t followers = follower_counts_[static_cast<std::size_t>(rule.check)];
    result.folded += followers;
    if (rule.severity == Severity::kError) result.folded_errors += followers;
    // Relies on the Severity values rising from note through warning to error.
    if (followers > 0) worst_folded = std::max(worst_folded, rule.severity);
    switch (rule.severity) {
      case Severity::kError:
        result.errors += count;
        break;
      case Severity::kWarning:
        result.warnings += count;
        break;
      case Severity::kNote:
        result.notes += count;
        break;
    }
    // With n findings past the limit counted for a check, the report says n more were not shown.
    // Followers are not part of this number; they appear in result.folded.
    if (!all_ && count > static_cast<std::int64_t>(kFindingsPerCheck)) {
      result.omitted.push_back(
          {rule.check, rule.severity, count - static_cast<std::int64_t>(kFindingsPerCheck)});
    }
  }
  // What follows from a cause counts toward the status as much as the cause.
  const bool errors = result.errors > 0 || (result.folded > 0 && worst_folded == Severity::kError);
  const bool warnings =
      result.warnings > 0 || (result.folded > 0 && worst_folded == Severity::kWarning);
  result.worst = errors ? Severity::kError : warnings ? Severity::kWarning : Severity::kNote;
}

FileInfo Inspect(const std::string& resolved_name) {
  evk::EntryInfo info;
  if (!evk::LookAt(resolved_name, info)) return {};
  switch (info.kind) {
    case evk::EntryKind::kRegular:
      return {FileKind::kRegular, static_cast<std::int64_t>(info.size)};
    case evk::EntryKind::kFolder:
      return {FileKind::kDirectory, 0};
    case evk::EntryKind::kOther:
      break;
  }
  return {FileKind::kOther, 0};
}

namespace {

// mapset.txt for an EVK map file in `folder`: the one named, or the one
// beside it. Says which check did not run without it.
std::unique_ptr<TileTerrain> LoadTerrainFor(const CheckOptions& options, const std::string& folder,
                                            Findings& findings) {
  // A mapset named in the options is not replaced by the one beside the map when it cannot be
  // read: the check is skipped and the report says so.
  if (!options.mapset.empty()) {
    if (std::unique_ptr<TileTerrain> terrain = ReadTileTerrain(options.mapset)) return terrain;
    findings.Skip(Check::kTerrainTile, options.mapset + " (--mapset) cannot be read");
    return nullptr;
  }
  // The file name is appended as it is, so `folder` must be empty or end in a slash.
  if (std::unique_ptr<TileTerrain> terrain = ReadTileTerrain(folder + evk::kTerrainConfigName)) {
    return terrain;
  }
  findings.Skip(Check::kTerrainTile, "no mapset.txt beside the map");
  return nullptr;
}

}  // namespace

bool IsMapSetFileName(std::string_view name) {
  constexpr std::string_view kExtension = ".set";
  // Keeps the subtraction below from wrapping round on a shorter name. "MAP.SET" passes, "set"
  // does not.
  if (name.size() < kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  return evk::EqualIgnoringAsciiCase(tail, kExtension);
}

std::string ShownName(const std::string& name) {
  return name == kStandardStream ? std::string(kStandardInputName) : name;
}

CheckResult ReadAndCheck(const std::string& name, const CheckOptions& options) {
  if (name == kStandardStream) {
    std::vector<std::uint8_t> bytes;
    if (!evk::ReadStandardInput(bytes)) {
      CheckResult result;
      Findings findings(options);
      findings.Add(Check::kFileAccess, {}, "standard input cannot be read: nothing to check");
      findings.MoveTo(result);
      return result;
    }
    // Standard input has no folder, so mapset.txt is looked for in the current one. With no name
    // to judge by, the bytes are read as an EVK map file.
    CheckOptions beside = options;
    beside.look_beside = true;
    beside.folder = "";
    return CheckBytes(MapSource::kEvkMapFile, bytes, beside);
  }
  CheckResult result;
  result.model.source = IsMapSetFileName(name) ? MapSource::kMapSetFile : MapSource::kEvkMapFile;
  Findings findings(options);
  const std::string resolved = evk::ResolveDosName(name);
  // Looked at before anything is opened, because opening a FIFO for reading can wait without end
  // for a writer.
  const FileInfo info = Inspect(resolved);
  switch (info.kind) {
    case FileKind::kMissing:
      findings.Add(Check::kFileAccess, {}, "no such file: nothing to check");
      break;
    case FileKind::kDirectory:
      findings.Add(Check::kFileAccess, {}, "is a directory, not a map file: not read");
      break;
    case FileKind::kOther:
      findings.Add(Check::kFileAccess, {},
                   "is a device, FIFO or socket, not a regular file: not read");
      break;
    case FileKind::kRegular:
      if (result.model.source == MapSource::kMapSetFile) {
        CheckMapSetFile(resolved, info.size, findings, result.model);
      } else {
        // Either kind of slash ends the folder, which keeps its slash: "maps/a.evk" gives "maps/",
        // and "a.evk" gives an empty folder.
        const std::size_t slash = resolved.find_last_of("/\\");
        const std::string folder =
            slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
        const std::unique_ptr<TileTerrain> terrain = LoadTerrainFor(options, folder, findings);
        CheckEvkMapFile(resolved, info.size, findings, result.model, terrain.get());
      }
      break;
  }
  findings.MoveTo(result);
  return result;
}

bool FileUnreadable(const CheckResult& result) {
  return std::any_of(result.findings.begin(), result.findings.end(),
                     [](const Finding& finding) { return finding.check == Check::kFileAccess; });
}

CheckResult CheckBytes(MapSource source, std::span<const std::uint8_t> bytes,
                       const CheckOptions& options) {
  CheckResult result;
  result.model.source = source;
  Findings findings(options);
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (source == MapSource::kMapSetFile) {
    // The bytes are cut at the read limit, but `size` still gives the full length.
    CheckMapSetBytes(bytes.first(std::min(bytes.size(), evk::kMapSetReadLimit)), size, nullptr,
                     findings, result.model);
  } else {
    // A terrain passed in by the caller comes first. Otherwise one is loaded if a mapset is named
    // or may be looked for; failing both, the text is checked with none. The local pointer owns a
    // loaded terrain until the check is over.
    const std::unique_ptr<TileTerrain> terrain =
        options.terrain == nullptr && (options.look_beside || !options.mapset.empty())
            ? LoadTerrainFor(options, options.folder, findings)
            : nullptr;
    evk::MemoryByteSource text(bytes);
    CheckEvkMapText(text, size, findings, result.model,
                    options.terrain != nullptr ? options.terrain : terrain.get());
  }
  findings.MoveTo(result);
  return result;
}

Finding WholeFileFinding(Check check, std::string message) {
  return MakeFinding(check, {}, std::move(message));
}

namespace {

// ":line:column", as "%d" writes each: the place of every line of the report.
using PlaceText = std::array<char, 2 * (std::numeric_limits<int>::digits10 + 3)>;
std::size_t MakePlace(PlaceText& text, int line, int column) {
  char* end = text.data();
  for (const int number : {line, column}) {
    *end++ = ':';
    end = std::to_chars(end, text.data() + text.size(), number).ptr;
  }
  return static_cast<std::size_t>(end - text.data());
}

// Puts `piece` at `out` and returns the place after it.
char* Put(char* out, std::string_view piece) {
  // Checks no bounds: the caller must have made room for the whole piece.
  std::memcpy(out, piece.data(), piece.size());
  return out + piece.size();
}

}  // namespace

std::string FormatFinding(std::string_view file, const Finding& finding) {
  std::string line;
  AppendFinding(line, file, finding);
  return line;
}

// Appends to whatever `line` already holds. Neither `file` nor the message may lie inside `line`,
// since growing it can move its text.
void AppendFinding(std::string& line, std::string_view file, const Finding& finding) {
  // "FILE:LINE:COLUMN: SEVERITY: MESSAGE" put in place at once: one growth of
  // the line for its pieces, not one for each.
  PlaceText place;
  const std::size_t place_size =
      finding.line > 0 ? MakePlace(place, finding.line, finding.column) : 0;
  constexpr std::string_view kAfter = ": ";
  const std::string_view severity = SeverityName(finding.severity);
  const std::size_t start = line.size();
  // The sum must match the pieces put in below exactly: too small and Put writes past the end, too
  // large and zero bytes stay in the text.
  line.resize(start + file.size() + place_size + 2 * kAfter.size() + severity.size() +
              finding.message.size());
  char* out = Put(line.data() + start, file);
  out = Put(out, {place.data(), place_size});
  out = Put(out, kAfter);
  out = Put(out, severity);
  out = Put(out, kAfter);
  Put(out, finding.message);
  if (finding.folded > 0) {
    evk::AppendFormatted(line, "; %" PRId64 " more %s from it", finding.folded,
                         finding.folded == 1 ? "finding follows" : "findings follow");
  }
  if (finding.cause_line > 0)
    evk::AppendFormatted(line, " (follows from line %d)", finding.cause_line);
  // A negative offset means there is none to show. The hex is printed along with an offset and not
  // for findings placed by line alone.
  if (finding.offset >= 0) {
    evk::AppendFormatted(line, " at offset %" PRId64, finding.offset);
    if (finding.x >= 0) evk::AppendFormatted(line, " (hex %d, %d)", finding.x, finding.y);
  }
  line += " [";
  line += RuleOf(finding.check).name;
  line += "]";
}

std::string FormatOmitted(std::string_view file, const Omitted& omitted) {
  std::string line(file);
  line += ": ";
  line += SeverityName(omitted.severity);
  line += ": ";
  evk::AppendDecimal(line, omitted.count);
  line += " more like these not shown (--all shows them) [";
  line += RuleOf(omitted.check).name;
  line += "]";
  return line;
}

// One error, no warnings and two notes give "FILE: 1 error, 2 notes"; with three folded, " and 3
// more that follow from them" is added.
std::string FormatSummary(std::string_view file, const CheckResult& result) {
  std::string line(file);
  line += ": ";
  const std::pair<std::int64_t, const char*> kinds[] = {
      {result.errors, "error"}, {result.warnings, "warning"}, {result.notes, "note"}};
  bool first = true;
  for (const auto& [count, word] : kinds) {
    if (count == 0) continue;
    if (!first) line += ", ";
    first = false;
    evk::AppendDecimal(line, count);
    line += ' ';
    line += word;
    if (count != 1) line += 's';
  }
  // Still set when all three counts were zero.
  if (first) line += "no problems found";
  if (result.folded > 0) {
    evk::AppendFormatted(line, " and %" PRId64 " more that %s from %s", result.folded,
                         result.folded == 1 ? "follows" : "follow",
                         result.errors + result.warnings + result.notes == 1 ? "it" : "them");
  }
  return line;
}

// Use this and not result.findings to see every finding: after a spill that vector holds just the
// part that stayed in memory.
void ForEachFinding(const CheckResult& result, const std::function<void(const Finding&)>& visit) {
  if (result.spilled) {
    result.spilled->Visit(result.findings, visit);
    return;
  }
  for (const Finding& finding : result.findings) visit(finding);
}

void AppendReport(std::string& out, std::string_view file, const CheckResult& result, bool all,
                  void (*flush)(std::string&)) {
  // Lines go on to `flush` once they fill about this many bytes.
  constexpr std::size_t kFlushAt = 64 * 1024;
  ForEachFinding(result, [&](const Finding& finding) {
    // Hidden followers are not lost to the reader, as the line of their cause gives their number.
    if (finding.cause_line > 0 && !all) return;
    AppendFinding(out, file, finding);
    out += '\n';
    // `flush` is expected to empty the string; if it did not, it would be called again after each
    // further line. With a null `flush` the whole report gathers in `out`.
    if (flush != nullptr && out.size() >= kFlushAt) flush(out);
  });
  for (const Omitted& omitted : result.omitted) {
    out += FormatOmitted(file, omitted);
    out += '\n';
  }
  for (const std::string& skipped : result.skipped) {
    out += file;
    out += ": not checked: ";
    out += skipped;
    out += '\n';
  }
  out += FormatSummary(file, result);
  out += '\n';
  // Passes on the rest, which is usually below the flush size.
  if (flush != nullptr) flush(out);
}

}  // namespace evkmap
