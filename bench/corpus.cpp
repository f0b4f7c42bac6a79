/*
 * Writes a synthetic XML accounting export of exactly `options.size` bytes, in UTF-8 (with or
 * without a byte-order mark), GBK, UTF-16LE or Big5, for use as a test corpus. Generator builds
 * each piece of the document as UTF-8 text in its buffer t_ and hands it to Sink, which converts
 * it with an ICU-backed Converter (none for UTF-8) and writes it to the ByteWriter in blocks of
 * about 1 MB. The prolog and the basic-information header are held in the sink until they are
 * known to fit. Vouchers are then appended until the next one would pass the size minus the
 * closing tag, and spaces pad the rest. The header sections fill the lists of leaf accounts,
 * departments, firms and projects that the vouchers draw from, and every random choice comes from
 * an Rng seeded by `options.seed`.
 */
#include "bench/corpus.h"

#include <fmt/format.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bench {
namespace {

using std::string_view;

// splitmix64: tiny, fast and good enough to vary the records; fixed by the seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // Each call adds a fixed step to the state and mixes the result, so a given seed always yields
  // the same sequence.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A value in [0, n); n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // True when below(n) draws zero, which is about one call in n; one_in(1) is always true.
  bool one_in(std::size_t n) { return below(n) == 0; }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    // N is the array's size, so the index always stays in range.
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

// Every text below is written pre-escaped: entity and character references stand as they
// will in the file. All characters are in GBK, so the GBK corpus converts without loss.
constexpr std::array<string_view, 37> kSummaries = {
    "支付办公用品采购款",
    "收到客户货款",
    "报销差旅费",
    "计提本月固定资产折旧",
    "结转本月销售成本",
    "支付银行手续费",
    "计提本月职工工资",
    "缴纳增值税",
    "购入原材料一批",
    "销售产品一批",
    "支付水电费",
    "预付供应商货款",
    "收回前欠货款",
    "支付广告宣传费",
    "计提短期借款利息",
    "业务招待费报销",
    "支付房租及物业费",
    "员工借支备用金",
    "归还备用金",
    "结转制造费用",
    "完工产品入库",
    "支付运输费",
    "收到投资款",
    "代扣个人所得税",
    "缴纳社会保险费",
    "支付设备维修费",
    "收到银行存款利息",
    "购买软件使用许可",
    "支付咨询服务费",
    "期末汇兑损益调整",
    "收到A&amp;B贸易公司货款",
    "支付&lt;年度审计&gt;费用",
    "报销会议费&#x3001;培训费",
    "采购&quot;精品&quot;包装材料",
    "收到&#20013;标保证金退回",
    "结转本月&apos;待摊&apos;费用",
    "支付运费&#12288;（含税）",
};

constexpr std::array<string_view, 30> kPeople = {
    "张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强", "周杰", "吴霞",
    "徐鹏", "孙丽", "马超", "朱红", "胡军", "郭婷", "何斌", "林琳", "高峰", "罗兰",
    "郑浩", "梁燕", "谢涛", "宋佳", "唐明", "韩雪", "冯刚", "邓颖", "曹阳", "彭飞",
};

constexpr std::array<string_view, 20> kDepartments = {
    "财务部",     "行政部",       "人力资源部", "销售一部", "销售二部", "市场部",     "采购部",
    "生产一车间", "生产二车间",   "质检部",     "仓储部",   "研发中心", "信息技术部", "法务部",
    "审计部",     "总经理办公室", "物流部",     "客服中心", "工程部",   "后勤保障部",
};

constexpr std::array<string_view, 16> kCities = {
    "北京", "上海", "广州", "深圳", "杭州", "南京", "成都", "武汉",
    "西安", "天津", "重庆", "苏州", "郑州", "长沙", "青岛", "厦门",
};
constexpr std::array<string_view, 16> kFirmCores = {
    "华信", "恒通", "远大", "金辉",      "新源", "东方", "瑞丰", "宏达",
    "安泰", "永盛", "鼎盛", "华&amp;美", "中联", "万兴", "嘉禾", "天成",
};
constexpr std::array<string_view, 8> kFirmKinds = {
    "贸易有限公司", "科技有限公司", "实业有限公司", "商贸有限公司",
    "制造有限公司", "物流有限公司", "工程有限公司", "电子有限公司",
};

constexpr std::array<string_view, 8> kBanks = {
    "中国工商银行", "中国建设银行", "中国农业银行", "中国银行",
    "交通银行",     "招商银行",     "兴业银行",     "浦发银行",
};

constexpr std::array<string_view, 24> kExpenseItems = {
    "办公费", "差旅费", "业务招待费", "工资",   "福利费", "折旧费", "水电费", "租赁费",
    "运输费", "广告费", "咨询费",     "维修费", "保险费", "通讯费", "培训费", "会议费",
    "材料费", "包装费", "检测费",     "劳务费", "审计费", "诉讼费", "税费",   "其他",
};

constexpr std::array<string_view, 12> kProjects = {
    "厂房扩建工程", "新产品研发",   "信息化系统建设", "华东市场拓展",
    "设备更新改造", "节能减排改造", "仓储中心建设",   "海外渠道开发",
    "质量体系认证", "员工培训计划", "品牌推广活动",   "供应链优化",
};

constexpr std::array<string_view, 14> kCashFlowItems = {
    "销售商品、提供劳务收到的现金",
    "收到的税费返还",
    "收到其他与经营活动有关的现金",
    "购买商品、接受劳务支付的现金",
    "支付给职工以及为职工支付的现金",
    "支付的各项税费",
    "支付其他与经营活动有关的现金",
    "收回投资收到的现金",
    "取得投资收益收到的现金",
    "购建固定资产、无形资产和其他长期资产支付的现金",
    "吸收投资收到的现金",
    "取得借款收到的现金",
    "偿还债务支付的现金",
    "分配股利、利润或偿付利息支付的现金",
};

constexpr std::array<string_view, 6> kNotes = {
    "<![CDATA[附件：增值税专用发票 3 张 <原件已归档> & 银行回单 1 张]]>",
    "<![CDATA[按合同第 5 条 \"分期付款\" 约定执行 <第二期>]]>",
    "<![CDATA[金额 > 10000 元，已经总经理审批 & 财务复核]]>",
    "<![CDATA[<说明>跨期调整，详见调整单 2023-089</说明>]]>",
    "<![CDATA[对方单位名称以开票信息为准 & 以合同为准]]>",
    "<![CDATA[冲销上月暂估入库 <暂估单号 ZG-0312>]]>",
};

constexpr std::array<string_view, 6> kSettlements = {"现金", "转账支票", "银行汇票",
                                                     "电汇", "网上银行", "商业汇票"};

struct TopAccount {
  string_view code, name, kind, direction;
};

constexpr std::array<TopAccount, 40> kTopAccounts = {{
    {"1001", "库存现金", "资产", "借"},     {"1002", "银行存款", "资产", "借"},
    {"1012", "其他货币资金", "资产", "借"}, {"1101", "交易性金融资产", "资产", "借"},
    {"1121", "应收票据", "资产", "借"},     {"1122", "应收账款", "资产", "借"},
    {"1123", "预付账款", "资产", "借"},     {"1221", "其他应收款", "资产", "借"},
    {"1231", "坏账准备", "资产", "贷"},     {"1401", "材料采购", "资产", "借"},
    {"1403", "原材料", "资产", "借"},       {"1405", "库存商品", "资产", "借"},
    {"1601", "固定资产", "资产", "借"},     {"1602", "累计折旧", "资产", "贷"},
    {"1701", "无形资产", "资产", "借"},     {"2001", "短期借款", "负债", "贷"},
    {"2201", "应付票据", "负债", "贷"},     {"2202", "应付账款", "负债", "贷"},
    {"2203", "预收账款", "负债", "贷"},     {"2211", "应付职工薪酬", "负债", "贷"},
    {"2221", "应交税费", "负债", "贷"},     {"2241", "其他应付款", "负债", "贷"},
    {"4001", "实收资本", "权益", "贷"},     {"4002", "资本公积", "权益", "贷"},
    {"4101", "盈余公积", "权益", "贷"},     {"4103", "本年利润", "权益", "贷"},
    {"4104", "利润分配", "权益", "贷"},     {"5001", "生产成本", "成本", "借"},
    {"5101", "制造费用", "成本", "借"},     {"6001", "主营业务收入", "损益", "贷"},
    {"6051", "其他业务收入", "损益", "贷"}, {"6111", "投资收益", "损益", "贷"},
    {"6401", "主营业务成本", "损益", "借"}, {"6402", "其他业务成本", "损益", "借"},
    {"6403", "税金及附加", "损益", "借"},   {"6601", "销售费用", "损益", "借"},
    {"6602", "管理费用", "损益", "借"},     {"6603", "财务费用", "损益", "借"},
    {"6711", "营业外支出", "损益", "借"},   {"6801", "所得税费用", "损益", "借"},
}};

struct Currency {
  string_view code, name, rate;
};
constexpr std::array<Currency, 5> kCurrencies = {{
    {"CNY", "人民币", "1.0000"},
    {"USD", "美元", "7.0827"},
    {"EUR", "欧元", "7.7640"},
    {"HKD", "港币", "0.9062"},
    {"JPY", "日元", "0.0496"},
}};

constexpr string_view kRootName = "会计核算软件数据";

// Converts the generator's UTF-8 into the corpus's encoding with ICU. Without a substitute it
// refuses any character that the encoding cannot represent; with one it writes the
// substitute in its place.
class Converter {
 public:
  // The constructor is private, so open() is the only way to make a Converter, and it reports ICU
  // failures as errors rather than handing back a half-opened object.
  [[nodiscard]] static base::Result<std::unique_ptr<Converter>> open(
      const char* target, std::u16string_view substitute = {}) {
    auto c = std::unique_ptr<Converter>(new Converter);
    UErrorCode err = U_ZERO_ERROR;
    // Both opens share `err`. If the UTF-8 converter fails to open, ICU skips the second call
    // because `err` already holds a failure, and the check below reports it.
    c->utf8_.reset(ucnv_open("UTF-8", &err));
    c->target_.reset(ucnv_open(target, &err));
    // The STOP callback makes an unmappable character fail the whole conversion. This is why text
    // that the target encoding cannot represent is refused.
    if (U_SUCCESS(err) && substitute.empty()) {
      ucnv_setFromUCallBack(c->target_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &err);
    } else if (U_SUCCESS(err)) {
      // The substitute has to be set before the SUBSTITUTE callback is installed, so that the
      // callback writes this string in place of each unmappable character.
      ucnv_setSubstString(c->target_.get(), substitute.data(),
                          static_cast<int32_t>(substitute.size()), &err);
      ucnv_setFromUCallBack(c->target_.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                            nullptr, &err);
    }
    if (U_FAILURE(err)) {
      return std::unexpected(
          fmt::format("cannot open the ICU converter {}: {}", target, u_errorName(err)));
    }
    return c;
  }

  // Converts all of `utf8` into dst (at least twice utf8's size: no encoding here needs more)
  // and returns the count written.
  [[nodiscard]] base::Result<std::size_t> convert(string_view utf8, char* dst,
                                                  std::size_t capacity) {
    char* target = dst;
    const char* source = utf8.data();
    UErrorCode err = U_ZERO_ERROR;
    // Converts directly from the UTF-8 converter into the target converter through ICU's internal
    // pivot. Both reset and flush are true, so each call stands alone and leaves no partial
    // character behind for the next call.
    ucnv_convertEx(target_.get(), utf8_.get(), &target, dst + capacity, &source,
                   source + utf8.size(), nullptr, nullptr, nullptr, nullptr, true, true, &err);
    if (U_FAILURE(err)) {
      return std::unexpected(fmt::format("cannot convert the corpus text \"{}\": {}",
                                         utf8.substr(0, 80), u_errorName(err)));
    }
    // `target` has been advanced past the last byte written, so its distance from dst is the
    // encoded size.
    return static_cast<std::size_t>(target - dst);
  }

 private:
  Converter() = default;
  // Lets the unique_ptr members close their converters with ucnv_close when the Converter is
  // destroyed.
  struct Close {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  std::unique_ptr<UConverter, Close> utf8_, target_;
};

// The encoded output: a growable buffer written out in large blocks. The first failure
// (conversion or write) sticks; later appends do nothing.
class Sink {
 public:
  // A flush starts once 1 MiB is buffered. The extra 256 KiB in the initial buffer means most
  // appends after that point need no resize.
  static constexpr std::size_t kFlushAt = 1 << 20;

  // A null converter means the output is UTF-8, and appends copy their bytes unchanged.
  Sink(base::ByteWriter& out, Converter* converter)
      : out_(out), converter_(converter), buf_(kFlushAt + (1 << 18)) {}

  // Appends `utf8` in the corpus's encoding. Returns false, appending nothing, when the
  // output would then pass `limit` bytes (or after a failure).
  bool append(string_view utf8, std::uint64_t limit = UINT64_MAX) {
    if (failed()) return false;
    // Flushing happens before the append, so the bytes just appended are only written out on a
    // later call. While the sink is held, nothing is written and the buffer keeps growing.
    if (used_ >= kFlushAt && !held_) flush();
    // Twice the UTF-8 size is the room that Converter::convert requires. For example, ASCII text
    // of 10 bytes becomes 20 bytes in UTF-16LE.
    std::size_t room = 2 * utf8.size();
    if (buf_.size() - used_ < room) buf_.resize(used_ + room);
    std::size_t n = utf8.size();
    if (converter_ == nullptr) {
      std::memcpy(buf_.data() + used_, utf8.data(), n);
    } else {
      // Conversion writes into the spare space past used_. If the limit check below then fails,
      // those bytes are simply left uncounted.
      auto converted = converter_->convert(utf8, buf_.data() + used_, room);
      if (!converted) {
        error_ = converted.error();
        return false;
      }
      n = *converted;
    }
    // The limit counts the bytes already flushed as well as those buffered. With limit 970, 900
    // bytes already out and a 100-byte piece, the piece is refused.
    if (flushed_ + used_ + n > limit) return false;
    used_ += n;
    return true;
  }

  // The size of `utf8` in the corpus's encoding.
  [[nodiscard]] base::Result<std::size_t> encoded_size(string_view utf8) const {
    // Without a converter, the UTF-8 size is the output size.
    if (converter_ == nullptr) return utf8.size();
    // A scratch conversion of the text that leaves the sink's buffer untouched.
    std::string scratch(2 * utf8.size(), '\0');
    return converter_->convert(utf8, scratch.data(), scratch.size());
  }

  // Appends bytes already in the corpus's encoding (a byte-order mark).
  void append_raw(string_view bytes) {
    // Skips the failure check and the size limit, since it is only used in the prolog, before any
    // text has been appended.
    if (buf_.size() - used_ < bytes.size()) buf_.resize(used_ + bytes.size());
    std::memcpy(buf_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  // While held, nothing is written out, so the output can still be abandoned.
  void hold(bool held) { held_ = held; }

  void flush() {
    // Loops because a write may accept only part of the span. The loop stops at the first error.
    std::size_t done = 0;
    while (!failed() && done < used_) {
      auto n = out_.write(std::span<const char>(buf_.data() + done, used_ - done));
      if (!n) {
        // An interrupted write is retried with the same remaining bytes.
        if (n.error().kind == base::IoErrorKind::kInterrupted) continue;
        error_ = fmt::format("cannot write the corpus: {}", n.error().message);
      } else if (*n == 0) {
        // Without this case, a write that keeps accepting zero bytes would loop forever.
        error_ = "cannot write the corpus: a write accepted no byte";
      } else {
        done += *n;
      }
    }
    // The buffer is reset even after a failure. From then on, failed() makes every later append
    // and flush do nothing.
    flushed_ += used_;
    used_ = 0;
  }

  // The output size so far, counting both the bytes written out and the bytes still buffered.
  [[nodiscard]] std::uint64_t total() const { return flushed_ + used_; }
  [[nodiscard]] bool failed() const { return !error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  base::ByteWriter& out_;
  Converter* converter_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  bool held_ = false;
  std::string error_;
};

struct Date {
  // The vouchers' dates start on the first day of 2023.
  int year = 2023, month = 1, day = 1;

  [[nodiscard]] int days_in_month() const {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap years: divisible by 4 but not by 100, unless divisible by 400. So 2024 is a
    // leap year and 2100 is not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
  }

  void advance() {
    // Rolls over to the next month, and from December 31 to January 1 of the next year.
    if (++day > days_in_month()) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
};

struct Named {
  std::string code, name;
};

struct Account {
  std::string code, name;
};

// One record for every `per` bytes of corpus, kept within [lo, hi]. For example, size 1e9 with per
// 20,000 gives 50,000, which is clamped to hi. Size 100,000 with the same per gives 5, which is
// raised to lo.
std::uint64_t scaled(std::uint64_t size, std::uint64_t per, std::uint64_t lo, std::uint64_t hi) {
  return std::clamp<std::uint64_t>(size / per, lo, hi);
}

class Generator {
 public:
  // The seed is mixed with a fixed value before it seeds the Rng. The sink writes through the
  // caller's converter, which must outlive the Generator.
  Generator(const CorpusOptions& options, base::ByteWriter& out, Converter* converter)
      : options_(options), rng_(options.seed ^ 0x5175617272ULL), sink_(out, converter) {}

  base::Status run() {
    // The closing tag's encoded size is known up front, so the body can stop just short of room
    // for it.
    std::string tail = fmt::format("\n</{}>\n", kRootName);
    auto tail_size = sink_.encoded_size(tail);
    if (!tail_size) return std::unexpected(tail_size.error());

    // While held, the header stays in memory, so a corpus too small to hold it fails without
    // writing anything.
    sink_.hold(true);
    prolog();
    header();
    if (sink_.failed()) return std::unexpected(sink_.error());
    // The smallest valid corpus is the prolog, the header and the closing tag.
    std::uint64_t needed = sink_.total() + *tail_size;
    if (options_.size < needed) {
      return std::unexpected(
          fmt::format("a corpus of {} bytes cannot hold its header and closing tag ({} bytes)",
                      options_.size, needed));
    }
    sink_.hold(false);

    // The vouchers and the padding must end at body_limit, which leaves exactly enough bytes for
    // the tail.
    std::uint64_t body_limit = options_.size - *tail_size;
    for (;;) {
      voucher();
      // A voucher that would pass the limit is dropped whole, so the body only ever holds complete
      // records.
      if (!sink_.append(t_, body_limit)) break;
    }
    if (sink_.failed()) return std::unexpected(sink_.error());

    // White space before the root's end tag makes up the exact size; in UTF-16 every
    // character takes two bytes, and both the size and the rest are even.
    std::uint64_t rest = body_limit - sink_.total();
    // Halving the count works because each space becomes two bytes in UTF-16. For example, 70
    // bytes left means 35 spaces. Both values are even because the size is even and every UTF-16
    // character takes two bytes.
    if (options_.encoding == CorpusEncoding::kUtf16Le) rest /= 2;
    // The padding is written in pieces of at most 64 Ki spaces, so even a large remainder needs
    // only one modest string.
    std::string spaces(std::min<std::uint64_t>(rest, 1 << 16), ' ');
    while (rest > 0 && !sink_.failed()) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rest, spaces.size()));
      sink_.append(string_view(spaces).substr(0, n));
      rest -= n;
    }
    // Appended without a limit, because body_limit already left exactly the tail's size.
    sink_.append(tail);
    // Writes out whatever is still buffered. Without this, the end of the document would never
    // reach the writer.
    sink_.flush();
    if (sink_.failed()) return std::unexpected(sink_.error());
    return {};
  }

 private:
  // --- UTF-8 text building into t_ ---
  void nl(int depth) {
    // Each depth level indents by two spaces.
    t_ += '\n';
    t_.append(static_cast<std::size_t>(2 * depth), ' ');
  }
  void open(int depth, string_view name) {
    nl(depth);
    t_ += '<';
    t_ += name;
    t_ += '>';
  }
  void close(int depth, string_view name) {
    nl(depth);
    t_ += "</";
    t_ += name;
    t_ += '>';
  }
  void empty(int depth, string_view name) {
    nl(depth);
    t_ += '<';
    t_ += name;
    t_ += "/>";
  }
  // <name>, what `content` appends, </name>; an empty element when the value is empty.
  template <class Content>
  void element(int depth, string_view name, Content&& content) {
    open(depth, name);
    content();
    t_ += "</";
    t_ += name;
    t_ += '>';
  }
  void field(int depth, string_view name, string_view value) {
    if (value.empty()) return empty(depth, name);
    element(depth, name, [&] { t_ += value; });
  }
  // The 24-byte buffer holds any 64-bit value, which has at most 20 digits. The value is padded on
  // the left with zeros up to `width`, so number(7, 4) writes "0007".
  void number(std::uint64_t value, int width = 0) {
    std::array<char, 24> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    auto len = static_cast<int>(end - digits.data());
    if (len < width) t_.append(static_cast<std::size_t>(width - len), '0');
    t_.append(digits.data(), end);
  }
  void field_number(int depth, string_view name, std::uint64_t value, int width = 0) {
    element(depth, name, [&] { number(value, width); });
  }
  // The value is written from integer cents without rounding. For example, 12345 cents gives
  // "123.45" and 5 cents gives "0.05".
  void field_amount(int depth, string_view name, std::uint64_t cents) {
    element(depth, name, [&] {
      number(cents / 100);
      t_ += '.';
      number(cents % 100, 2);
    });
  }
  void field_date(int depth, string_view name, const Date& d) {
    element(depth, name, [&] { date(d); });
  }
  void date(const Date& d) {
    number(static_cast<std::uint64_t>(d.year), 4);
    t_ += '-';
    number(static_cast<std::uint64_t>(d.month), 2);
    t_ += '-';
    number(static_cast<std::uint64_t>(d.day), 2);
  }
  // Swaps t_ out so that number() can build the code into an empty buffer, then swaps back,
  // leaving the text under construction untouched. For example, coded("D", 3, 2) gives "D03".
  std::string coded(string_view prefix, std::uint64_t n, int width) {
    std::string saved;
    saved.swap(t_);
    t_ += prefix;
    number(n, width);
    saved.swap(t_);
    return saved;
  }
  // Ends one piece of the header: appends t_ to the output and starts the next piece.
  void emit() {
    // Appending piece by piece keeps t_ small while the header grows. No limit is passed, because
    // run() checks the total afterwards.
    sink_.append(t_);
    t_.clear();
  }

  // --- the document ---
  void prolog() {
    switch (options_.encoding) {
      case CorpusEncoding::kUtf8Bom:
        // The byte-order marks are already in their target encoding, so they bypass the converter.
        sink_.append_raw("\xEF\xBB\xBF");
        break;
      case CorpusEncoding::kUtf16Le:
        sink_.append_raw("\xFF\xFE");
        break;
      default:
        break;
    }
    // The XML declaration names the encoding the bytes are actually in.
    string_view label = "UTF-8";
    if (options_.encoding == CorpusEncoding::kGbk) label = "GBK";
    if (options_.encoding == CorpusEncoding::kUtf16Le) label = "UTF-16";
    if (options_.encoding == CorpusEncoding::kBig5) label = "Big5";
    // The root element opened here stays open and is closed only by the tail that run() appends.
    t_ = fmt::format(
        "<?xml version=\"1.0\" encoding=\"{}\"?>\n"
        "<!-- 会计核算软件数据接口 备份数据；由通用财务软件导出，种子 {} -->\n"
        "<{} 标准版本=\"2010\" 单位名称=\"华北示例制造有限公司\" 会计年度=\"2023\" "
        "导出时间=\"2024-01-15T10:30:00\" 币种=\"CNY\">",
        label, options_.seed, kRootName);
    emit();
  }

  // One basic-information section: `count` entries named `entry`, whose fields `fields(i)`
  // writes; each entry is a piece of its own.
  template <class Fields>
  void section(string_view name, string_view entry, std::uint64_t count, Fields&& fields) {
    // The section's opening tag goes out together with its first entry, or with its closing tag
    // when `count` is zero.
    open(1, name);
    for (std::uint64_t i = 0; i < count; ++i) {
      open(2, entry);
      fields(static_cast<std::size_t>(i));
      close(2, entry);
      emit();
    }
    close(1, name);
    emit();
  }

  void header() {
    // The section sizes grow with the requested corpus size through scaled().
    std::uint64_t s = options_.size;
    section("总账基础信息", "基础信息", 1, [&](std::size_t) {
      field(3, "单位名称", "华北示例制造有限公司");
      field(3, "统一社会信用代码", "91110108MA01ABCD2X");
      field(3, "会计年度", "2023");
      field(3, "本位币", "人民币");
      field(3, "会计准则", "企业会计准则");
      field(3, "科目编码规则", "4-2-2");
      field(3, "启用期间", "2023-01");
      field(3, "软件名称", "通用财务软件");
      field(3, "备注", "");
    });
    voucher_kinds("记账凭证类型");
    // Top-level accounts are limited to the table's size. Sub-accounts, at most 3,600, are spread
    // over them.
    accounts(scaled(s, 20'000, 8, kTopAccounts.size()), scaled(s, 50'000, 0, 3600));
    static constexpr std::array<std::array<string_view, 2>, 5> kAuxiliary = {{
        {"1122", "客户"},
        {"2202", "供应商"},
        {"6602", "部门"},
        {"5001", "项目"},
        {"1221", "员工"},
    }};
    section("科目辅助核算", "辅助核算", kAuxiliary.size(), [&](std::size_t i) {
      field(3, "科目编号", kAuxiliary[i][0]);
      field(3, "辅助核算类型", kAuxiliary[i][1]);
    });
    static constexpr std::array<string_view, 3> kBooks = {"总账", "明细账", "日记账"};
    section("电子账簿", "账簿", kBooks.size(), [&](std::size_t i) {
      field_number(3, "账簿编号", i + 1, 2);
      field(3, "账簿名称", kBooks[i]);
      field(3, "核算单位", "华北示例制造有限公司");
    });
    section("会计期间", "期间", 12, [&](std::size_t i) {
      Date first{2023, static_cast<int>(i) + 1, 1};
      Date last{2023, first.month, first.days_in_month()};
      field_number(3, "会计期间号", i + 1, 2);
      field_date(3, "起始日期", first);
      field_date(3, "结束日期", last);
    });
    voucher_kinds("凭证类型");
    // Departments must be filled before the employee section, which reads departments_ by index.
    // The lower bound of 3 keeps departments_ non-empty for that section and for the vouchers.
    section("部门", "部门信息", scaled(s, 5'000'000, 3, kDepartments.size()), [&](std::size_t i) {
      departments_.push_back({coded("D", i + 1, 2), std::string(kDepartments[i])});
      field(3, "部门编码", departments_.back().code);
      field(3, "部门名称", departments_.back().name);
      field(3, "负责人", kPeople[i % kPeople.size()]);
    });
    static constexpr std::array<string_view, 5> kTitles = {"职员", "主管", "经理", "会计", "出纳"};
    // The employee number is a running count, while the name and department cycle through their
    // lists.
    section("员工", "员工信息", scaled(s, 1'000'000, 3, 300), [&](std::size_t i) {
      field(3, "员工编号", coded("E", i + 1, 4));
      field(3, "姓名", kPeople[i % kPeople.size()]);
      field(3, "所属部门编码", departments_[i % departments_.size()].code);
      field(3, "职务", rng_.pick(kTitles));
    });
    // Both firm lists are filled here and are needed later by the 往来单位 section and by the
    // vouchers. Customers use offset 3 so that their names differ from the suppliers' names at the
    // same index.
    firms("供应商", "供应商信息", "S", 0, scaled(s, 1'000'000, 2, 400), suppliers_);
    firms("客户", "客户信息", "C", 3, scaled(s, 1'000'000, 2, 400), customers_);
    static constexpr std::array<string_view, 4> kDimensions = {"部门", "项目", "客户", "供应商"};
    section("财务维度", "维度", kDimensions.size(), [&](std::size_t i) {
      field(3, "维度编码", coded("W", i + 1, 2));
      field(3, "维度名称", kDimensions[i]);
    });
    // Every currency but the base one, month by month.
    section("汇率", "汇率信息", scaled(s, 10'000'000, 1, 12) * 4, [&](std::size_t i) {
      // Index 0 is the base currency and is skipped. Entries cycle through the other four, and
      // every four entries move on one month, so 12 months give 48 entries.
      const Currency& c = kCurrencies[1 + i % 4];
      field(3, "币种编码", c.code);
      field(3, "会计期间", coded("2023-", i / 4 + 1, 2));
      field(3, "记账汇率", c.rate);
    });
    // The same currency list is written twice, under two different section names.
    for (auto [name, entry] :
         {std::pair<string_view, string_view>{"币种", "币种信息"}, {"货币", "货币信息"}}) {
      section(name, entry, kCurrencies.size(), [&](std::size_t i) {
        field(3, "币种编码", kCurrencies[i].code);
        field(3, "币种名称", kCurrencies[i].name);
        field(3, "是否本位币", i == 0 ? "是" : "否");
      });
    }
    section("付款方式", "方式", kSettlements.size(), [&](std::size_t i) {
      field(3, "结算方式编码", coded("", i + 1, 2));
      field(3, "结算方式名称", kSettlements[i]);
    });
    section("现金流量项目", "项目", kCashFlowItems.size(), [&](std::size_t i) {
      field(3, "项目编码", coded("", i + 1, 2));
      field(3, "项目名称", kCashFlowItems[i]);
      // In each run of seven items, the first three are inflows and the rest are outflows.
      field(3, "流向", i % 7 < 3 ? "流入" : "流出");
    });
    section("往来单位", "单位", scaled(s, 2'000'000, 2, 200), [&](std::size_t i) {
      // Even entries take customers and odd entries take suppliers, and each list is cycled
      // separately through i / 2.
      const auto& firms = i % 2 == 0 ? customers_ : suppliers_;
      const Named& firm = firms[(i / 2) % firms.size()];
      field(3, "单位编码", firm.code);
      field(3, "单位名称", firm.name);
      field(3, "单位类型", i % 2 == 0 ? "客户" : "供应商");
    });
    section("项目信息", "项目", scaled(s, 10'000'000, 1, kProjects.size()), [&](std::size_t i) {
      // Projects are filled here for the vouchers' auxiliary lines. The lower bound of 1 keeps the
      // list non-empty.
      projects_.push_back({coded("P", i + 1, 3), std::string(kProjects[i])});
      field(3, "项目编码", projects_.back().code);
      field(3, "项目名称", projects_.back().name);
      field(3, "负责人", kPeople[(i * 3) % kPeople.size()]);
      field(3, "开始日期", coded("2023-", i % 12 + 1, 2) + "-01");
    });
  }

  // Called twice with different section names, so the same four voucher kinds appear under both.
  void voucher_kinds(string_view name) {
    static constexpr std::array<std::array<string_view, 3>, 4> kKinds = {{
        {"记", "记账凭证", "无限制"},
        {"收", "收款凭证", "借方必有 1001,1002"},
        {"付", "付款凭证", "贷方必有 1001,1002"},
        {"转", "转账凭证", "凭证必无 1001,1002"},
    }};
    section(name, "类型", kKinds.size(), [&](std::size_t i) {
      field(3, "凭证类型编号", kKinds[i][0]);
      field(3, "凭证类型名称", kKinds[i][1]);
      field(3, "限制条件", kKinds[i][2]);
    });
  }

  // Sub-accounts are what the vouchers post to; a top account without any is posted directly.
  void accounts(std::uint64_t tops, std::uint64_t subs) {
    // The first `tops` entries are top-level accounts and the rest are sub-accounts. Sub-account j
    // belongs to the top account at index j % tops.
    section("会计科目", "科目", tops + subs, [&](std::size_t i) {
      // For example, with tops 40 sub-account j = 45 belongs to top account 5 and gets the suffix
      // 45 / 40 + 1 = 2. The suffix has two digits, which is enough because at most 3,600 / 40 =
      // 90 sub-accounts share one top account.
      const TopAccount& top = kTopAccounts[i < tops ? i : (i - tops) % tops];
      // Top account i gets a sub-account only when some j < subs has j % tops == i, which means i
      // < subs. For example, with tops 8 and subs 2, top accounts 0 and 1 are parents and accounts
      // 2 to 7 are leaves.
      bool leaf = i >= tops || subs <= i;
      std::string code(top.code), name(top.name);
      if (i >= tops) {
        code = coded(top.code, (i - tops) / tops + 1, 2);
        name = fmt::format("{}-{}", top.name, sub_account_detail(top, i - tops));
      }
      field(3, "科目编号", code);
      field(3, "科目名称", name);
      field_number(3, "科目级次", i < tops ? 1 : 2);
      field(3, "上级科目编号", i < tops ? "" : top.code);
      field(3, "科目类型", top.kind);
      field(3, "余额方向", top.direction);
      field(3, "是否末级", leaf ? "是" : "否");
      field(3, "币种", "CNY");
      // This draw consumes the Rng as well, so removing it would change every value drawn after
      // it.
      if (rng_.one_in(4)) field(3, "计量单位", "");
      // Only leaf accounts are collected, so the vouchers post only to them.
      if (leaf) accounts_.push_back({std::move(code), std::move(name)});
    });
  }

  std::string sub_account_detail(const TopAccount& top, std::uint64_t i) {
    string_view code = top.code;
    // Bank accounts are named after banks, receivable and payable accounts after firms, and all
    // others after expense items.
    if (code == "1002") return std::string(kBanks[i % kBanks.size()]);
    if (code == "1122" || code == "1123" || code == "2202" || code == "2203" || code == "1221" ||
        code == "2241") {
      return firm_name(i);
    }
    return std::string(kExpenseItems[i % kExpenseItems.size()]);
  }

  // Each index picks a city, a core and a kind in turn, so 16 × 16 × 8 = 2048 indices pass before
  // the combination repeats. For example, index 300 uses city 12, core 2 and kind 1.
  static std::string firm_name(std::uint64_t i) {
    return fmt::format("{}{}{}", kCities[i % 16], kFirmCores[(i / 16) % 16],
                       kFirmKinds[(i / 256) % 8]);
  }

  void firms(string_view name, string_view entry, string_view prefix, std::uint64_t offset,
             std::uint64_t count, std::vector<Named>& out) {
    section(name, entry, count, [&](std::size_t i) {
      // Multiplying by 7 spreads neighbouring entries over different cities and cores.
      out.push_back({coded(prefix, i + 1, 4), firm_name(i * 7 + offset)});
      field(3, "编码", out.back().code);
      field(3, "名称", out.back().name);
      // The tax number, account number and address draws consume the Rng in this exact order.
      field(3, "纳税人识别号", coded("91310000MA1K", rng_.below(1'000'000), 6));
      field(3, "开户银行", kBanks[i % kBanks.size()]);
      field(3, "银行账号", coded("6222", rng_.next() % 1'000'000'000'000ULL, 12));
      nl(3);
      // The address carries an attribute, which field() cannot write, so it is built by hand.
      t_ += "<地址 邮编=\"";
      number(100000 + rng_.below(800000));
      t_ += "\">";
      t_ += kCities[i % kCities.size()];
      t_ += "市科技园区 ";
      number(rng_.below(300) + 1);
      t_ += " 号</地址>";
    });
  }

  // One 记账凭证 record (with, now and then, a comment before it) into t_.
  void voucher() {
    static constexpr std::array<string_view, 4> kKinds = {"记", "收", "付", "转"};
    // t_ holds exactly one voucher, which run() appends or drops as a unit.
    t_.clear();
    // About a year of vouchers whatever the size: a big export has more vouchers per day.
    if (rng_.one_in(std::max<std::uint64_t>(30, options_.size / 500'000))) {
      // At size 1e9 the chance of moving to the next day is 1 in 2,000, so about 2,000 vouchers
      // fall on each day. The lower limit of 30 applies to small corpora.
      date_.advance();
      // Voucher numbers restart in each month.
      if (date_.day == 1) number_in_month_ = 0;
    }
    ++number_in_month_;
    // About one voucher in 50 is preceded by a comment.
    if (rng_.one_in(50)) {
      nl(1);
      t_ += "<!-- ";
      date(date_);
      t_ += " 第 ";
      number(number_in_month_);
      t_ += " 号凭证起 -->";
    }
    // Three times in four the kind is 记. Otherwise it is drawn from all four kinds, which include
    // 记 again.
    string_view kind = rng_.below(4) == 0 ? rng_.pick(kKinds) : kKinds[0];
    nl(1);
    t_ += "<记账凭证 凭证号=\"";
    t_ += kind;
    t_ += '-';
    number(number_in_month_, 4);
    t_ += "\" 日期=\"";
    date(date_);
    t_ += "\" 状态=\"已记账\">";
    field_number(2, "会计年度", static_cast<std::uint64_t>(date_.year));
    field_number(2, "会计期间号", static_cast<std::uint64_t>(date_.month), 2);
    field_date(2, "记账凭证日期", date_);
    field(2, "记账凭证类型编号", kind);
    field_number(2, "记账凭证编号", number_in_month_, 4);
    field_number(2, "附件数", rng_.below(6));
    field(2, "制单人", rng_.pick(kPeople));
    field(2, "审核人", rng_.pick(kPeople));
    field(2, "记账人", rng_.pick(kPeople));

    // Balanced lines: the last one takes the sum of the others on the opposite side.
    std::size_t lines = 2 + rng_.below(rng_.one_in(10) ? 20 : 5);
    // When credit_last is true, every line but the last is a debit and the last is a credit;
    // otherwise it is the reverse. The draw makes credit_last true about two times in three.
    bool credit_last = !rng_.one_in(3);
    string_view summary = rng_.pick(kSummaries);
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i <= lines; ++i) {
      static constexpr std::array<std::uint64_t, 7> kScale = {100,     1000,     10000,    100000,
                                                              1000000, 10000000, 100000000};
      bool last = i == lines;
      // A non-last line holds 1 cent up to the chosen scale. The last line holds the total of the
      // others, so the voucher balances. For example, 150 and 275 cents give a last line of 425,
      // written as "4.25".
      std::uint64_t cents = last ? sum : 1 + rng_.next() % rng_.pick(kScale);
      sum += last ? 0 : cents;
      // A line is a debit exactly when it is the last line and the last line is a debit, or when
      // it is not the last line and the last line is a credit.
      bool debit = last != credit_last;
      // accounts_ is never empty, because every top-level account is a leaf when there are no
      // sub-accounts.
      const Account& acc = accounts_[rng_.below(accounts_.size())];
      open(2, "分录");
      field_number(3, "记账凭证行号", i);
      field(3, "记账凭证摘要", summary);
      field(3, "科目编号", acc.code);
      field(3, "科目名称", acc.name);
      field_amount(3, "借方发生额", debit ? cents : 0);
      field_amount(3, "贷方发生额", debit ? 0 : cents);
      field(3, "币种", "CNY");
      // About a third of the lines get a department, 2/9 get a firm and 1/9 get a project, because
      // each test runs only when the ones before it fail.
      if (rng_.one_in(3)) {
        const Named& dept = departments_[rng_.below(departments_.size())];
        nl(3);
        t_ += "<辅助核算 类型=\"部门\" 编码=\"";
        t_ += dept.code;
        t_ += "\">";
        t_ += dept.name;
        t_ += "</辅助核算>";
      } else if (rng_.one_in(3)) {
        const auto& firms = rng_.one_in(2) ? customers_ : suppliers_;
        const Named& firm = firms[rng_.below(firms.size())];
        nl(3);
        t_ += "<辅助核算 类型=\"往来单位\" 编码=\"";
        t_ += firm.code;
        t_ += "\" 名称=\"";
        t_ += firm.name;
        t_ += "\"/>";
      } else if (rng_.one_in(4)) {
        const Named& project = projects_[rng_.below(projects_.size())];
        nl(3);
        t_ += "<辅助核算 类型=\"项目\" 编码=\"";
        t_ += project.code;
        t_ += "\" 说明=\"&quot;";
        t_ += project.name;
        t_ += "&quot;\">";
        t_ += project.name;
        t_ += "</辅助核算>";
      }
      if (rng_.one_in(5)) {
        nl(3);
        t_ += "<结算方式 编码=\"";
        number(rng_.below(kSettlements.size()) + 1, 2);
        t_ += "\">";
        t_ += rng_.pick(kSettlements);
        t_ += "</结算方式>";
      }
      // An empty element, added on about one line in six.
      if (rng_.one_in(6)) empty(3, "外币金额");
      close(2, "分录");
    }
    // The notes are CDATA sections, so the raw markup characters in them stay literal text in the
    // XML.
    if (rng_.one_in(8)) field(2, "备注", rng_.pick(kNotes));
    close(1, "记账凭证");
  }

  // A reference to the caller's options, which must outlive the Generator.
  const CorpusOptions& options_;
  Rng rng_;
  Sink sink_;
  // The text currently being built, always UTF-8 and already escaped for XML.
  std::string t_;
  // The leaf accounts, filled while the header is written and read by every voucher.
  std::vector<Account> accounts_;
  std::vector<Named> departments_, suppliers_, customers_, projects_;
  // The current voucher date, advanced at random by voucher().
  Date date_;
  // The number of the current voucher within its month.
  std::uint64_t number_in_month_ = 0;
};

}  // namespace

// Maps a command-line encoding name to its enum value. Any other name gives nullopt.
std::optional<CorpusEncoding> parse_corpus_encoding(string_view name) {
  if (name == "utf8") return CorpusEncoding::kUtf8;
  if (name == "utf8-bom") return CorpusEncoding::kUtf8Bom;
  if (name == "gbk") return CorpusEncoding::kGbk;
  if (name == "utf16le") return CorpusEncoding::kUtf16Le;
  if (name == "big5") return CorpusEncoding::kBig5;
  return std::nullopt;
}

base::Status generate_corpus(const CorpusOptions& options, base::ByteWriter& out) {
  // Every character in UTF-16 and its byte-order mark each take two bytes, so an odd size could
  // never be filled exactly.
  if (options.encoding == CorpusEncoding::kUtf16Le && options.size % 2 != 0) {
    return std::unexpected(
        fmt::format("a UTF-16 corpus has an even size; {} bytes is odd", options.size));
  }
  std::unique_ptr<Converter> converter;
  base::Result<std::unique_ptr<Converter>> opened;
  switch (options.encoding) {
    case CorpusEncoding::kGbk:
      opened = Converter::open("GBK");
      break;
    case CorpusEncoding::kUtf16Le:
      opened = Converter::open("UTF-16LE");
      break;
    case CorpusEncoding::kBig5:
      // Characters missing from Big5 are written as the given substitute instead of failing. The
      // other converters refuse them.
      opened = Converter::open("Big5", u"中");
      break;
    case CorpusEncoding::kUtf8:
    case CorpusEncoding::kUtf8Bom:
      break;
  }
  // For the UTF-8 encodings, `opened` keeps its default value, a null pointer, so the Generator's
  // sink copies bytes unchanged.
  if (!opened) return std::unexpected(opened.error());
  converter = std::move(*opened);
  // The converter lives until this statement ends, which covers the Generator's whole run.
  return Generator(options, out, converter.get()).run();
}

}  // namespace bench
