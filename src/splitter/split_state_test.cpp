#include "splitter/split_state.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "splitter/test_support.h"

namespace splitter {
namespace {

using testing::read_file;

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

EventView start(std::string_view content, std::size_t name_len) {
  return {EventKind::kStartTag, content, name_len};
}
EventView text(std::string_view content) { return {EventKind::kText, content, 0}; }

// Opens the root in `state` with the start tag whose content is `content`.
void open_root(SplitState& state, std::string_view content, std::size_t name_len) {
  KeptEvents tag;
  tag.push_back(start(content, name_len));
  state.open_elements.push_root(std::move(tag), end_tag_form(content.substr(0, name_len)));
}

std::string bytes_of(const KeptEvents& events) {
  std::string out;
  events.for_each_block([&](std::string_view bytes) {
    out.append(bytes);
    return true;
  });
  return out;
}

// A state in the test's folder whose FileStarted reports are kept with the part's size at
// the moment of the report.
class SplitStateTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    state_.out_dir = dir();
    state_.stem = "t";
    state_.progress = on_progress_;
  }

  struct Started {
    std::string name;
    std::uint32_t index;
    std::uint64_t written;
  };

  SplitState state_;
  std::vector<Started> started_;
  std::function<void(const ProgressEvent&)> on_progress_ = [this](const ProgressEvent& e) {
    const auto& f = std::get<FileStarted>(e);
    started_.push_back({f.name, f.index, state_.written()});
  };
};

TEST_F(SplitStateTest, NamesPartsFromTheStemAndNumber) {
  state_.stem = "ledger";
  state_.part_count = 2;
  ASSERT_TRUE(write_event_to_output(state_, text("x")));
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].name, "ledger_3.xml");
  EXPECT_EQ(started_[0].index, 3u);
  ASSERT_EQ(state_.created_parts.size(), 1u);
  EXPECT_EQ(state_.created_parts[0].path(), dir() / "ledger_3.xml.part");
  EXPECT_EQ(state_.current_part, dir() / "ledger_3.xml.part");

  EXPECT_EQ(final_part_name("", 1), "_1.xml");
  EXPECT_EQ(temporary_part_name(final_part_name("", 1)), "_1.xml.part");
}

TEST_F(SplitStateTest, FirstPartHoldsTheDeclarationPrologAndTheRoot) {
  state_.prolog_events.push_back(EventView{EventKind::kComment, "c", 0});
  state_.prolog_events.push_back(EventView{EventKind::kDoctype, "r", 0});
  ASSERT_TRUE(write_event_to_output(state_, start("r a='1'", 1)));
  EXPECT_TRUE(state_.prolog_events.empty());
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].written, kDecl.size() + std::string_view("<!--c--><!DOCTYPE r>").size());
  ASSERT_TRUE(close_output(state_));
  EXPECT_EQ(read_file(dir() / "t_1.xml.part"),
            std::string(kDecl) + "<!--c--><!DOCTYPE r><r a='1'>");
}

TEST_F(SplitStateTest, LaterPartsReopenTheRootAndReplayTheSections) {
  open_root(state_, "r a=\"1\" b='2'", 1);
  state_.header_events.push_back(start("总账基础信息", 18));
  state_.header_events.push_back(text("h"));
  state_.header_events.push_back(EventView{EventKind::kEndTag, "总账基础信息", 18});
  state_.part_count = 1;
  state_.records_in_part = 5;
  ASSERT_TRUE(write_event_to_output(state_, text("\n")));
  EXPECT_EQ(state_.records_in_part, 0u);
  const std::string head = std::string(kDecl) + "<r a=\"1\" b='2'><总账基础信息>h</总账基础信息>";
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].written, head.size());
  EXPECT_EQ(state_.written(), head.size() + 1);

  ASSERT_TRUE(close_output(state_));
  EXPECT_EQ(state_.open_elements.size(), 1u);  // closing never changes the open elements
  // The replay list stays for the next parts.
  EXPECT_EQ(bytes_of(state_.header_events), "<总账基础信息>h</总账基础信息>");
  EXPECT_FALSE(state_.writer);
  EXPECT_FALSE(state_.current_part);
  ASSERT_EQ(state_.finished_parts.size(), 1u);
  EXPECT_EQ(read_file(state_.finished_parts[0]), head + "\n</r>");
}

TEST_F(SplitStateTest, DeclarationCarriesVersionAndStandalone) {
  struct Case {
    std::string_view version;
    std::optional<bool> standalone;
    std::string_view want;
  };
  const Case cases[] = {
      {"1.0", std::nullopt, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {"1.1", true, "<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"yes\"?>"},
      {"1.0", false, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    state_.xml_version = c.version;
    state_.standalone = c.standalone;
    ASSERT_TRUE(write_event_to_output(state_, text("")));
    ASSERT_TRUE(close_output(state_));
    EXPECT_EQ(read_file(state_.finished_parts.back()), c.want);
  }
}

TEST_F(SplitStateTest, ClosingWithoutAPartOnlyResetsTheRecordCount) {
  state_.records_in_part = 3;
  ASSERT_TRUE(close_output(state_));
  EXPECT_EQ(state_.records_in_part, 0u);
  EXPECT_TRUE(state_.finished_parts.empty());
  EXPECT_EQ(state_.part_count, 0u);
}

TEST_F(SplitStateTest, RepairsInvalidNamesInAddedEndTags) {
  open_root(state_, "r\xFF x='\xFF'", 2);
  state_.part_count = 1;
  ASSERT_TRUE(write_event_to_output(state_, text("")));
  ASSERT_TRUE(close_output(state_));
  EXPECT_EQ(read_file(state_.finished_parts[0]),
            std::string(kDecl) + "<r\xFF x='\xFF'></r\xEF\xBF\xBD>");
}

TEST_F(SplitStateTest, OverwritesAnExistingTemporary) {
  testing::write_file(dir() / "t_1.xml.part", std::string(500, 'o'));
  ASSERT_TRUE(write_event_to_output(state_, text("new")));
  ASSERT_TRUE(close_output(state_));
  EXPECT_EQ(read_file(dir() / "t_1.xml.part"), std::string(kDecl) + "new");
}

TEST_F(SplitStateTest, FailedCreationNamesTheFinalNameAndRecordsNothing) {
  ASSERT_TRUE(write_event_to_output(state_, text("")));
  ASSERT_TRUE(close_output(state_));
  std::filesystem::create_directory(dir() / "t_2.xml.part");
  auto r = write_event_to_output(state_, text(""));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "创建输出文件 t_2.xml 失败：Is a directory");
  EXPECT_EQ(state_.part_count, 2u);
  ASSERT_EQ(state_.created_parts.size(), 1u);
  EXPECT_EQ(state_.created_parts[0].path(), dir() / "t_1.xml.part");
  EXPECT_FALSE(state_.writer);
  EXPECT_EQ(started_.size(), 1u);
}

// Lowers the process's file size limit to nothing while it lives: a part then takes the
// buffered bytes and fails when they are written out ("File too large"; the signal that would
// end the process is ignored meanwhile).
class NoRoomInFiles {
 public:
  NoRoomInFiles() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  NoRoomInFiles(const NoRoomInFiles&) = delete;
  NoRoomInFiles& operator=(const NoRoomInFiles&) = delete;
  ~NoRoomInFiles() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  rlimit saved_{};
  void (*handler_)(int) = SIG_DFL;
};

TEST_F(SplitStateTest, ReportsWriteAndFlushFailures) {
  NoRoomInFiles no_room;
  ASSERT_TRUE(write_event_to_output(state_, text("small")));
  auto closed = close_output(state_);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "写入输出文件失败：File too large");
  EXPECT_TRUE(state_.finished_parts.empty());
  EXPECT_FALSE(state_.writer);

  ASSERT_TRUE(write_event_to_output(state_, text("")));
  const std::string big(CountingWriter::kBufferSize, 'x');
  auto written = write_event_to_output(state_, text(big));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "写入输出文件失败：I/O error: File too large");
  EXPECT_TRUE(state_.writer);  // stays open until the state is dropped

  // A head that does not fit the buffer fails while the part is opened.
  state_.writer.reset();
  state_.header_events.push_back(text(big));
  auto opened = write_event_to_output(state_, text(""));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "写入输出文件失败：I/O error: File too large");
  EXPECT_FALSE(state_.writer);
  EXPECT_EQ(state_.created_parts.size(), 3u);
  EXPECT_EQ(started_.size(), 2u);

  remove_files(state_.created_parts);
  EXPECT_TRUE(std::filesystem::is_empty(dir()));
}

// A cancel is seen inside a long head as it is written, between its blocks, and inside the
// bytes that a part's tail moves into the next part.
TEST_F(SplitStateTest, StopsWritingAtACancel) {
  std::atomic<bool> cancel{false};
  state_.cancel = &cancel;
  const std::string sections(3'000'000, 's');
  open_root(state_, "r", 1);
  state_.header_events.push_back(text(sections));
  state_.part_count = 1;
  ASSERT_TRUE(write_event_to_output(state_, text("x")));
  state_.records_in_part = 1;
  state_.record_end = state_.written();
  state_.header_at_record_end = state_.header_events.size();
  ASSERT_TRUE(write_event_to_output(state_, text(std::string(2'000'000, 't'))));
  EXPECT_EQ(state_.written(), kDecl.size() + 3 + sections.size() + 1 + 2'000'000);

  // The part cannot take another byte: its tail moves, and the move stops once the next
  // part's head is written (its report is made then).
  on_progress_ = [&](const ProgressEvent&) { cancel = true; };
  state_.max_bytes = state_.written() + 4;
  bound_part(state_);
  auto moved = write_event_to_output(state_, text("y"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "已取消分割");
  EXPECT_EQ(state_.part_count, 3u);
  EXPECT_EQ(state_.written(), kDecl.size() + 3 + sections.size());

  ASSERT_TRUE(close_output(state_));
  state_.max_bytes = 95'000'000;
  auto opened = write_event_to_output(state_, text("z"));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "已取消分割");
  EXPECT_FALSE(state_.writer);
}

TEST_F(SplitStateTest, RemoveFilesGoesOnPastMissingFiles) {
  ASSERT_TRUE(write_event_to_output(state_, text("")));
  ASSERT_TRUE(close_output(state_));
  ASSERT_TRUE(write_event_to_output(state_, text("")));
  std::filesystem::remove(dir() / "t_1.xml.part");
  remove_files(state_.created_parts);
  EXPECT_TRUE(std::filesystem::is_empty(dir()));
}

// The root's tags are kept, also once the root has closed (what follows the root may move
// into a part that reopens it); elements inside it are only counted, and only an open root
// closes a part.
TEST(OpenElements, KeepsTheRootTagsAndCountsTheRest) {
  OpenElements open;
  EXPECT_EQ(open.closing_size(), 0u);
  KeptEvents tag;
  tag.push_back(start("outer x='1'", 5));
  open.push_root(std::move(tag), end_tag_form("outer"));
  open.push();
  open.push();
  open.pop();
  ASSERT_EQ(open.size(), 2u);
  open.set_depth(7);
  EXPECT_EQ(open.size(), 7u);
  open.set_depth(1);
  EXPECT_EQ(bytes_of(open.root_tag()), "<outer x='1'>");
  EXPECT_EQ(open.root_end_tag(), "</outer>");
  EXPECT_EQ(open.closing_size(), 8u);
  open.pop();
  EXPECT_TRUE(open.empty());
  EXPECT_EQ(open.closing_size(), 0u);
  EXPECT_EQ(bytes_of(open.root_tag()), "<outer x='1'>");
}

// Every kind and piece in its written form, across block boundaries (blocks of 4 KiB and
// up), read back exactly; a cleared list starts again.
TEST(KeptEvents, HoldsEventsAsWrittenAcrossBlocks) {
  struct Case {
    EventKind kind;
    std::size_t size;
    Piece piece = Piece::kWhole;
  };
  const Case cases[] = {
      {EventKind::kText, 0},
      {EventKind::kStartTag, 1},
      {EventKind::kEmptyTag, 4093},
      {EventKind::kEndTag, 3},
      {EventKind::kComment, 129},
      {EventKind::kCData, 16'384},
      {EventKind::kStartTag, 70'000},
      {EventKind::kDoctype, 2},
      {EventKind::kProcessingInstruction, 5},
      {EventKind::kStartTag, 3, Piece::kFirst},
      {EventKind::kText, 2'000'000, Piece::kMiddle},
      {EventKind::kEmptyTag, 5, Piece::kLast},
      {EventKind::kComment, 6, Piece::kFirst},
      {EventKind::kComment, 7, Piece::kLast},
  };
  KeptEvents list;
  list.push_back(text("dropped by clear"));
  list.clear();
  EXPECT_TRUE(list.empty());
  std::string want;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string content(cases[i].size, static_cast<char>('a' + i));
    if (!content.empty()) content.back() = '\xe4';
    const EventView event{cases[i].kind, content, 0, cases[i].piece};
    const auto [open, close] = XmlWriter::delimiters(event);
    want.append(open).append(content).append(close);
    EXPECT_EQ(KeptEvents::form_size(event), open.size() + content.size() + close.size());
    list.push_back(event);
  }
  EXPECT_EQ(list.size(), want.size());
  EXPECT_EQ(bytes_of(list), want);

  std::size_t blocks = 0;
  EXPECT_FALSE(list.for_each_block([&](std::string_view) { return ++blocks < 2; }));
  EXPECT_EQ(blocks, 2u);  // stops at the first false
}

}  // namespace
}  // namespace splitter
