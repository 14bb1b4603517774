// The line-settings search on the in-process simulated line: its order, what
// it reports per combination, Stop, failures of the port, its journal block,
// and the applying of a result.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakePort.h"
#include "OperationsFixture.h"
#include "operations/LineSearch.h"

namespace {

// Records what the search shows; `onCombination` runs after each result.
struct SearchRecorder : LineSearchView {
    // These lists are not cleared between searches, so a test that searches twice finds the
    // entries of both runs here, one after the other.
    std::vector<SearchProgress> progress;
    std::vector<CombinationResult> tried;
    // Left empty unless a test sets it, which is why CombinationTried checks it before the call;
    // calling an empty std::function throws.
    std::function<void()> onCombination;

    void ShowSearchProgress(const SearchProgress& p) override { progress.push_back(p); }
    void CombinationTried(const CombinationResult& result) override {
        // The result is stored before the hook runs, so a hook that stops the search still leaves
        // this result in the list.
        tried.push_back(result);
        if (onCombination) onCombination();
    }
};

// Comparing orders as texts such as "9600 8N1" keeps the expected lists short and makes a failed
// check readable.
std::vector<std::string> Texts(const std::vector<LineCombination>& order) {
    std::vector<std::string> texts;
    for (const LineCombination& c : order) texts.push_back(CombinationText(c));
    return texts;
}

std::vector<std::string> Texts(const std::vector<CombinationResult>& results) {
    std::vector<std::string> texts;
    for (const CombinationResult& r : results) texts.push_back(CombinationResultText(r));
    return texts;
}

// Starts from the fixture's Device(address) and replaces just the rate and the character format,
// so a device answers properly when the line is set to these same values.
DeviceConfig DeviceAt(uint8_t address, int32_t baud, CharFormat format) {
    DeviceConfig device = Device(address);
    device.baud = baud;
    device.format = format;
    return device;
}

// The lists are taken by value and moved into the options. The 20 ms timeout goes into the
// expected estimates, such as 6 requests x 20 ms, so changing it here changes those too. Fields
// not set here, such as stopAtFirstFind, keep their defaults.
LineSearchOptions Options(int first, int last, std::vector<int32_t> rates,
                          std::vector<int32_t> parities, std::vector<int32_t> stopbits) {
    LineSearchOptions options;
    options.first = first;
    options.last = last;
    options.rates = std::move(rates);
    options.parities = std::move(parities);
    options.stopbits = std::move(stopbits);
    options.timeoutMs = 20;
    return options;
}

using TextList = std::vector<std::string>;

TEST(SearchOrder, SettingsInEffectThenTheCommonOnesThenTheRest) {
    LinkSettings configured = LinkSettingsDefaults();  // 9600 8N1
    const std::vector<LineCombination> all = SearchOrder(configured, LineSearchOptions{});
    ASSERT_EQ(all.size(), 48u) << "8 rates x 3 parities x 2 stop bits, each once";
    // Compares each pair once, 48 x 47 / 2 = 1128 of them, which needs nothing from
    // LineCombination but its equality operator.
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size(); ++j) EXPECT_FALSE(all[i] == all[j]) << i << j;
    }
    const TextList texts = Texts(all);
    // The first 20 places and the last one are pinned; the 27 between are checked just for being
    // there without repeats.
    EXPECT_EQ(TextList(texts.begin(), texts.begin() + 20),
              (TextList{"9600 8N1",  "19200 8N1", "9600 8E1",  "115200 8N1", "19200 8E1",
                        "38400 8N1", "57600 8N1", "9600 8N2",  "19200 8N2",  "4800 8N1",
                        "2400 8N1",  "1200 8N1",  "38400 8E1", "57600 8E1",  "115200 8E1",
                        "9600 8O1",  "19200 8O1", "9600 8E2",  "9600 8O2",   "19200 8E2"}));
    EXPECT_EQ(texts.back(), "1200 8O2");

    struct Case {
        const char* name;
        LinkSettings configured;
        LineSearchOptions options;
        TextList order;
    };
    // 4800 8O2 is not the first of the common settings, so finding it in front shows that the
    // settings in effect are moved there. They are added only when the lists hold their rate,
    // parity and stop bits: with even parity alone in the list, 4800 8O2 is left out.
    LinkSettings odd = LinkSettingsDefaults();
    odd.baudrate = 4800;
    odd.parity = kParityOdd;
    odd.stopbit = kTwoStopBits;
    LinkSettings oneAndAHalf = odd;
    // Code 1 is one and a half stop bits and is in neither list, so the settings in effect give no
    // entry of their own and the order begins with 4800 8O1.
    oneAndAHalf.stopbit = 1;
    const Case cases[] = {
        {"ConfiguredFirst",
         odd,
         Options(1, 1, {4800, 9600}, {kParityNone, kParityOdd}, {kOneStopBit, kTwoStopBits}),
         {"4800 8O2", "9600 8N1", "9600 8N2", "4800 8N1", "9600 8O1", "9600 8O2", "4800 8N2",
          "4800 8O1"}},
        {"ConfiguredOutsideTheLists",
         odd,
         Options(1, 1, {57600, 4800}, {kParityEven}, {kOneStopBit, kTwoStopBits}),
         {"57600 8E1", "57600 8E2", "4800 8E1", "4800 8E2"}},
        {"OneAndAHalfStopBitsAreNeverTried",
         oneAndAHalf,
         Options(1, 1, {4800}, {kParityOdd}, {kOneStopBit, kTwoStopBits}),
         {"4800 8O1", "4800 8O2"}},
        {"EmptyList", configured, Options(1, 1, {9600}, {}, {kOneStopBit}), {}},
    };
    // An empty list gives an empty order: with no parity there are 1 x 0 x 1 combinations, and
    // nothing is filled in from defaults.
    for (const Case& c : cases) {
        EXPECT_EQ(Texts(SearchOrder(c.configured, c.options)), c.order) << c.name;
    }
}

TEST(StoredSearchRange, TheScanRangeOfTheFileElseEveryAddressASlaveMayHave) {
    TempDir dir;
    const std::string file = dir.path + "/settings.ini";
    EXPECT_EQ(StoredSearchRange(file), std::make_pair(1, 247)) << "no file";
    struct Case {
        const char* text;
        std::pair<int, int> range;
    };
    // A range that is not usable is replaced as a whole, not mended: start=1 with end=256 gives
    // 1..247, and a lone end=10 gives 1..247 rather than 1..10. A range of one address, 7..7, is
    // usable.
    const Case cases[] = {
        {"[scan]\nstart=5\nend=20\n", {5, 20}},  {"[scan]\nstart=7\nend=7\n", {7, 7}},
        {"[scan]\nstart=20\nend=5\n", {1, 247}}, {"[scan]\nstart=1\nend=256\n", {1, 247}},
        {"[scan]\nstart=0\nend=10\n", {1, 247}}, {"[scan]\nend=10\n", {1, 247}},
        {"[scan]\nstart=x\nend=10\n", {1, 247}},
    };
    for (const Case& c : cases) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before StoredSearchRange reads it. Truncating removes the text of the case before.
        std::ofstream(file, std::ios::trunc) << c.text;
        EXPECT_EQ(StoredSearchRange(file), c.range) << c.text;
    }
}

class LineSearchTest : public OperationsFixture {
protected:
    // The search as its dialog runs it: holding the line (nothing when it
    // is held), the main window's event box (the handlers') its events.
    void Search(const LineSearchOptions& options) {
        // The hold lives until Search returns, so the line stays taken for the whole search and is
        // freed on the way out. The callback is what a request to stop the holder would run.
        const LineHold hold = owner.Take(LineHolder::lhSearch, [this] { operations->Stop(); });
        // When the hold is refused, a fresh report replaces that of an earlier search, so a test
        // cannot mistake old results for new ones. Its end reads as leNotRun.
        report = hold ? operations->SearchLineSettings(options, recorder, *ops) : LineSearchReport{};
    }
    const LineSearchReport& Report() const { return report; }

    SearchRecorder recorder;
    // Replaced by each Search, unlike the recorder, which goes on collecting.
    LineSearchReport report;
};

TEST_F(LineSearchTest, FindsDevicesAtTheirSettingsAndTellsActivityFromSilence) {
    DeviceConfig refusing = DeviceAt(6, 19200, {8, 'N', 2});
    refusing.faults.numberException = 2;  // an exception answer is a valid frame too
    MakeLine({DeviceAt(5, 19200, {8, 'N', 2}), refusing});

    // 2 rates x 3 parities x 2 stop bits give 12 combinations over the addresses 4..7. At 9600 the
    // devices stay silent; at 19200 with the wrong format their answers arrive damaged, which
    // counts as activity; 19200 8N2 alone gives valid frames.
    Search(Options(4, 7, {9600, 19200}, {kParityNone, kParityEven, kParityOdd},
                   {kOneStopBit, kTwoStopBits}));

    const std::string activity =
        " - активность на линии, настройки, вероятно, неверны (адреса 5, 6)";
    EXPECT_EQ(Texts(Report().results),
              (TextList{"9600 8N1 - нет ответа", "19200 8N1" + activity, "9600 8E1 - нет ответа",
                        "19200 8E1" + activity, "9600 8N2 - нет ответа",
                        "19200 8N2 - ответили адреса 5, 6", "9600 8O1 - нет ответа",
                        "19200 8O1" + activity, "9600 8E2 - нет ответа", "9600 8O2 - нет ответа",
                        "19200 8E2" + activity, "19200 8O2" + activity}));
    EXPECT_EQ(Texts(recorder.tried), Texts(Report().results)) << "shown as they were tried";
    EXPECT_EQ(Report().end, LineSearchEnd::leFinished);
    const CombinationResult* found = FirstFound(Report());
    // An assertion that ends the test here, since the lines below read through the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->combination, (LineCombination{19200, kParityNone, kTwoStopBits}));
    ASSERT_EQ(found->found.size(), 2u);
    EXPECT_EQ(found->found[0].status, msOk);
    EXPECT_EQ(found->found[0].number, 5);
    // The exception from address 6 is kept as a logical error and still counts as found: a device
    // can refuse the request and yet prove the settings right.
    EXPECT_EQ(found->found[1].status, msLogicalError);
    // Silent addresses and damaged answers cost one request as well: 12 combinations x 4 addresses
    // = 48.
    EXPECT_EQ(Requests(), 12u * 4u);

    // The settings in effect and the file are left alone.
    EXPECT_EQ(settings.baudrate, 9600);
    // The search tries other settings on the port without storing them; changing the file is left
    // to ApplyLineCombination.
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
    EXPECT_EQ(view.logBox, (TextList{"Открыт log файл"}));
}

TEST_F(LineSearchTest, ShowsWhereItIsAndHowLongItHasLeft) {
    MakeLine({DeviceAt(2, 9600, {8, 'N', 1})});
    Search(Options(1, 3, {9600, 19200}, {kParityNone}, {kOneStopBit}));

    // 2 combinations x 3 addresses = 6 reports, sent ahead of the requests so that the address
    // shown is the one being waited for.
    ASSERT_EQ(recorder.progress.size(), 6u) << "one before each request";
    const SearchProgress& first = recorder.progress.front();
    EXPECT_EQ(SearchProgressText(first),
              "9600 8N1 (1 из 2), адрес 1, найдено комбинаций: 0, осталось ~1 с");
    // 6 x 20 ms is 120 ms, shown as 1 s: the estimate is rounded up, so it does not read 0 while
    // requests remain.
    EXPECT_EQ(first.secondsLeft, 1) << "6 requests x 20 ms before any pace is known";
    const SearchProgress& last = recorder.progress.back();
    EXPECT_EQ(CombinationText(last.combination), "19200 8N1");
    // The index counts from 1, to be shown as "2 из 2".
    EXPECT_EQ(last.index, 2);
    EXPECT_EQ(last.combinations, 2);
    EXPECT_EQ(last.address, 3);
    // The device at address 2 answered during 9600 8N1, so that combination is already counted by
    // the time 19200 8N1 is being tried.
    EXPECT_EQ(last.foundCombinations, 1);

    SearchProgress longer = last;
    // 125 s is 2 min 5 s; from a minute on the text splits the time and pads the seconds to two
    // digits.
    longer.secondsLeft = 125;
    EXPECT_EQ(SearchProgressText(longer),
              "19200 8N1 (2 из 2), адрес 3, найдено комбинаций: 1, осталось ~2 мин 05 с");
}

TEST_F(LineSearchTest, UsesItsOwnTimeOutNotTheSettings) {
    DeviceConfig slow = DeviceAt(1, 9600, {8, 'N', 1});
    // The delay lies between the search's 20 ms and the settings' 1000 ms, so a search that used
    // the settings' timeout would find the device and fail the first check.
    slow.faults.delayMs = 200;
    settings.timeout = 1000;
    MakeLine({slow});
    LineSearchOptions options = Options(1, 1, {9600}, {kParityNone}, {kOneStopBit});
    Search(options);
    ASSERT_EQ(Report().results.size(), 1u);
    EXPECT_EQ(Report().results[0].verdict, CombinationVerdict::cvSilent);

    MakeLine({slow});  // a fresh line: the late answer of the first search is gone
    // With 2000 ms the answer after 200 ms comes in time, and the same device is found.
    options.timeoutMs = 2000;
    Search(options);
    ASSERT_EQ(Report().results.size(), 1u);
    EXPECT_EQ(Report().results[0].verdict, CombinationVerdict::cvFound);
}

TEST_F(LineSearchTest, FirstFindEndsTheSearchAfterItsCombination) {
    MakeLine({DeviceAt(3, 19200, {8, 'N', 1}), DeviceAt(4, 19200, {8, 'N', 1})});
    LineSearchOptions options = Options(3, 4, {9600, 19200}, {kParityNone}, {kOneStopBit});
    // Address 3 answers first at 19200 8N1, yet address 4 is still polled: the end is decided
    // between combinations, not between addresses.
    options.stopAtFirstFind = true;
    Search(options);
    EXPECT_EQ(Report().end, LineSearchEnd::leFirstFound);
    EXPECT_EQ(Texts(Report().results),
              (TextList{"9600 8N1 - нет ответа", "19200 8N1 - ответили адреса 3, 4"}))
        << "the combination's range is polled to its end";
}

TEST_F(LineSearchTest, StopEndsItAtOnceAndLeavesNoFlagBehind) {
    MakeLine({DeviceAt(9, 19200, {8, 'N', 1})});
    // Stop while the third request waits for its answer.
    view.onWait = [&] {
        // Stop arrives from inside the wait for an answer, as a button click would. The third
        // request is address 3 of 9600 8N1, so addresses 4 and 5 and the whole of 19200 8N1 are
        // left out.
        if (Requests() == 3) ops->StopScanBtnClick();
    };
    Search(Options(1, 5, {9600, 19200}, {kParityNone}, {kOneStopBit}));

    EXPECT_EQ(Report().end, LineSearchEnd::leStopped);
    EXPECT_EQ(Requests(), 3u) << "no request after Stop";
    // The combination cut short is reported as interrupted, not as silent, because part of its
    // range was not asked.
    EXPECT_EQ(Texts(Report().results), (TextList{"9600 8N1 - операция прервана"}));
    // The stop request must be cleared when the search ends, as the master is shared with the
    // other operations.
    EXPECT_FALSE(master->StopRequested());
    EXPECT_TRUE(view.buttonsEnabled);
    // The line of hyphens after the message shows that the journal block is closed on this way out
    // too.
    EXPECT_NE(
        JournalText().find("[DEBUG] LineSearch : операция прервана\n" + std::string(kHyphens)),
        std::string::npos);
}

TEST_F(LineSearchTest, StopBetweenCombinationsLeavesTheNextOneUntried) {
    MakeLine({});
    // Here Stop comes after a result has been delivered, so 9600 8N1 keeps its full verdict after
    // 2 requests, and the stop is noticed before 19200 8N1 begins.
    recorder.onCombination = [&] { ops->StopScanBtnClick(); };
    Search(Options(1, 2, {9600, 19200}, {kParityNone}, {kOneStopBit}));
    EXPECT_EQ(Report().end, LineSearchEnd::leStopped);
    EXPECT_EQ(Texts(Report().results), (TextList{"9600 8N1 - нет ответа"}));
    EXPECT_EQ(Requests(), 2u);
}

TEST_F(LineSearchTest, PortThatDoesNotOpenEndsTheSearch) {
    MakeLine({DeviceAt(1, 9600, {8, 'N', 1})});
    SimPortFaults faults;
    // A port that cannot be opened would fail for the other settings as well, so the search ends
    // at the first attempt instead of going through 2 x 5 requests.
    faults.openErrno = EACCES;
    line->SetFaults(faults);
    Search(Options(1, 5, {9600, 19200}, {kParityNone}, {kOneStopBit}));
    EXPECT_EQ(Report().end, LineSearchEnd::lePortFailed);
    EXPECT_EQ(Texts(Report().results), (TextList{"9600 8N1 - ошибка ввода-вывода"}));
    EXPECT_EQ(Report().portFailure.result, trOpenFailed);
    // The system's error code is carried in the report, so the caller can tell the user why the
    // port did not open.
    EXPECT_EQ(Report().portFailure.error, EACCES);
    EXPECT_EQ(recorder.progress.size(), 1u);
}

TEST_F(LineSearchTest, SettingsThePortRefusesAreSkippedOnce) {
    MakeLine({DeviceAt(1, 9600, {8, 'N', 1})});
    SimPortFaults faults;
    // A refused configuration concerns one combination, unlike a failed open: the search goes on
    // to the next and still ends as finished. The other four addresses are skipped, since the same
    // settings would be refused again.
    faults.configureFails = true;
    line->SetFaults(faults);
    Search(Options(1, 5, {9600, 19200}, {kParityNone}, {kOneStopBit}));
    EXPECT_EQ(Report().end, LineSearchEnd::leFinished);
    EXPECT_EQ(Texts(Report().results), (TextList{"9600 8N1 - порт не принимает эти настройки",
                                                 "19200 8N1 - порт не принимает эти настройки"}));
    EXPECT_EQ(recorder.progress.size(), 2u) << "one attempt per refused combination";
    EXPECT_EQ(Requests(), 0u);
    // The failure stays in the report even though the search ran to its end.
    EXPECT_EQ(Report().portFailure.result, trConfigFailed);
}

// A two-wire adapter that echoes every request, with the option "Эхо
// адаптера" off: the echo alone is a frame with a valid CRC from the address
// asked, but no device. Where a device answers, echo and answer run together.
TEST_F(LineSearchTest, AnAdaptersEchoIsNoDevice) {
    // The line is built by hand here because the echo belongs to the bus, not to a device.
    BusConfig config;
    config.echo = true;
    config.devices = {DeviceAt(1, 9600, {8, 'N', 1})};
    line = std::make_shared<SimLine>(std::make_shared<DeviceBus>(config));
    MakeOperations(SimPortFactory(line), SettingsPath(), journal);
    const LineSearchOptions options = Options(1, 2, {9600, 19200}, {kParityNone}, {kOneStopBit});
    Search(options);
    // At 9600 8N1 address 1 gives echo and answer joined, which is no valid frame, hence activity;
    // address 2 gives the echo alone. At 19200 8N1 both addresses give just the echo, which is
    // reported as no answer with advice on the option.
    EXPECT_EQ(Texts(Report().results),
              (TextList{"9600 8N1 - активность на линии, настройки, вероятно, неверны (адрес 1)",
                        "19200 8N1 - нет ответа; адаптер возвращает эхо запроса — включите «Эхо "
                        "адаптера»"}));
    // Several requests met the echo, but the event box gets the advice once.
    EXPECT_EQ(view.logBox, (TextList{"Открыт log файл",
                                     "адаптер возвращает эхо запроса — включите «Эхо адаптера»"}));

    // The option takes effect without rebuilding the operations. With the echo expected and
    // removed, the same line now gives a valid answer at 9600 8N1 and silence at 19200 8N1.
    settings.echo = 1;
    Search(options);
    EXPECT_EQ(Texts(Report().results),
              (TextList{"9600 8N1 - ответил адрес 1", "19200 8N1 - нет ответа"}));
}

// The option "Эхо адаптера" on an adapter that sends no echo: the right
// settings still find the device, silence stays silence, and the event box
// says once that the option is wrong.
TEST_F(LineSearchTest, EchoOptionOnAnAdapterWithoutEchoStillFindsTheDevice) {
    settings.echo = 1;
    MakeLine({DeviceAt(1, 9600, {8, 'N', 1})});
    Search(Options(1, 2, {9600, 19200}, {kParityNone}, {kOneStopBit}));
    EXPECT_EQ(Texts(Report().results),
              (TextList{"9600 8N1 - ответил адрес 1", "19200 8N1 - нет ответа"}));
    EXPECT_EQ(view.logBox, (TextList{"Открыт log файл", kEchoMissingNotice}));
}

// Behind a gateway every combination would answer: the search refuses at
// once and opens nothing.
TEST_F(LineSearchTest, LineBehindAGatewayIsRefusedAtOnce) {
    // The gateway gets its own master and operations, so its count of opens cannot mix with the
    // fixture's simulated line.
    FakeLine gateway;
    gateway.gateway = true;
    ModbusMaster gatewayMaster(settings, journal, view, gateway.Factory());
    DeviceOperations gatewayOps(settings, gatewayMaster, journal, SettingsPath(),
                                gateway.Factory(), view);
    MakeLine({});
    const LineSearchReport refused = gatewayOps.SearchLineSettings(
        Options(1, 5, {9600}, {kParityNone}, {kOneStopBit}), recorder, *ops);
    EXPECT_EQ(refused.end, LineSearchEnd::leGateway);
    EXPECT_TRUE(refused.results.empty());
    EXPECT_TRUE(recorder.progress.empty());
    // The refusal comes before the port, the progress display and the journal are touched, so
    // there is nothing to undo.
    EXPECT_EQ(gateway.opens, 0);
    EXPECT_FALSE(JournalExists());
}

TEST_F(LineSearchTest, JournalsOneBlockWithALinePerCombination) {
    // With 8E1 at the device, 9600 8N1 gives a damaged answer and 9600 8E1 a valid one, so one
    // short run covers both kinds of journal line. Address 2 is silent and leaves no line of its
    // own.
    MakeLine({DeviceAt(1, 9600, {8, 'E', 1})});
    Search(Options(1, 2, {9600}, {kParityNone, kParityEven}, {kOneStopBit}));
    // Neither the frames nor the answer checks of the requests: a line per
    // answering address and per combination.
    EXPECT_EQ(JournalText(),
              std::string(kBanner) + "Начинаем поиск настроек линии\n" + kHyphens +
                  "[DEBUG] LineSearch : адреса 1..2, таймаут 20 мс, комбинаций 2\n" + kHyphens +
                  "[ERROR] LineSearch : 9600 8N1, адрес 1 - некорректный ответ\n"
                  "[ERROR] LineSearch : 9600 8N1 - активность на линии, настройки, вероятно, "
                  "неверны (адрес 1)\n"
                  "[DEBUG] LineSearch : 9600 8E1, адрес 1 - получен номер = 1\n"
                  "[DEBUG] LineSearch : 9600 8E1 - ответил адрес 1\n" +
                  kHyphens + "[DEBUG] LineSearch : найдены настройки 9600 8E1\n" + kHyphens);
    // The log must be closed again once the block is written.
    EXPECT_FALSE(journal.LogOpened());
}

TEST_F(LineSearchTest, RunsOnlyWhenNoOtherOperationRunsAndWithUsableOptions) {
    MakeLine({DeviceAt(1, 9600, {8, 'N', 1})});
    const LineSearchOptions good = Options(1, 1, {9600}, {kParityNone}, {kOneStopBit});

    // A search asked for while a scan runs does nothing, nor a scan during a search.
    bool searchedDuringScan = false;
    view.onProcessMessages = [&] {
        // Message processing can run the hook many times, also from within the nested call; the
        // flag is set before that call so the hook does its work once.
        if (searchedDuringScan) return;
        searchedDuringScan = true;
        Search(good);
    };
    Scan(1, 1);
    EXPECT_TRUE(searchedDuringScan);
    EXPECT_EQ(Report().end, LineSearchEnd::leNotRun);
    EXPECT_TRUE(recorder.tried.empty());

    // The count so far is the baseline: the search below may add one request, for one address at
    // one combination. A scan started meanwhile would add more.
    const size_t scanRequests = Requests();
    bool scannedDuringSearch = false;
    view.onProcessMessages = [&] {
        if (scannedDuringSearch) return;
        scannedDuringSearch = true;
        // Emptied first, so that a line written by a scan would show up in the check after the
        // search.
        view.Lines(ResultList::MainScanResult).clear();
        ops->StartScanBtnClick();
    };
    Search(good);
    EXPECT_TRUE(scannedDuringSearch);
    EXPECT_TRUE(view.Lines(ResultList::MainScanResult).empty());
    EXPECT_EQ(Report().end, LineSearchEnd::leFinished);
    EXPECT_EQ(Requests(), scanRequests + 1);
    // The hook holds references to locals of this test, while the view belongs to the fixture and
    // outlives them.
    view.onProcessMessages = nullptr;

    // Each copy breaks a single rule of the usable options, so a refusal points to that rule.
    LineSearchOptions backwards = good;
    backwards.first = 2;
    backwards.last = 1;
    LineSearchOptions noRate = good;
    noRate.rates.clear();
    LineSearchOptions noTimeOut = good;
    noTimeOut.timeoutMs = 0;
    LineSearchOptions outside = good;
    outside.last = 256;
    for (const LineSearchOptions& unusable : {backwards, noRate, noTimeOut, outside}) {
        // Removes the journal left by the runs before; a file found after the search would then
        // have been written by the refused one.
        std::filesystem::remove(JournalPath());
        Search(unusable);
        EXPECT_EQ(Report().end, LineSearchEnd::leNotRun);
        EXPECT_FALSE(JournalExists());
    }
    EXPECT_EQ(Requests(), scanRequests + 1);
}

TEST_F(LineSearchTest, ApplyingAResultChangesTheRecordAndTheThreeKeys) {
    // parity and stopbit are missing on purpose: applying has to change one key, add two to
    // [serial], and leave the port and the [modbus] section as they are.
    std::ofstream(SettingsPath()) << "[serial]\nport=4\nbaudrate=9600\n[modbus]\ntimeout=60\n";
    const LineCombination found{19200, kParityOdd, kTwoStopBits};
    ASSERT_TRUE(ApplyLineCombination(found, settings, SettingsPath()));
    EXPECT_EQ(settings.baudrate, 19200);
    EXPECT_EQ(settings.parity, kParityOdd);
    EXPECT_EQ(settings.stopbit, kTwoStopBits);
    const LinkSettings stored = LoadLinkSettings(SettingsPath());
    EXPECT_EQ(stored.baudrate, 19200);
    EXPECT_EQ(stored.parity, kParityOdd);
    EXPECT_EQ(stored.stopbit, kTwoStopBits);
    EXPECT_EQ(stored.port, 4);
    // The whole text is compared, which also shows that the new keys go to the end of their own
    // section and not to the end of the file.
    EXPECT_EQ(ReadFile(SettingsPath()),
              "[serial]\nport=4\nbaudrate=19200\nparity=1\nstopbit=2\n[modbus]\ntimeout=60\n");

    // A file that cannot be written: the record still takes the settings.
    const std::string folder = dir.path + "/folder.ini";
    // A folder with the file's name makes the write fail whatever rights the test runs with, which
    // file permissions would not do for root.
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(ApplyLineCombination({4800, kParityEven, kOneStopBit}, settings, folder));
    EXPECT_EQ(settings.baudrate, 4800);
}

// A probe at settings that are probably wrong is sent once whatever the
// settings' repeats say; their pause holds, and the estimate before any pace
// is known counts it.
TEST_F(LineSearchTest, ProbesAreSentOnceAndThePauseIsCounted) {
    DeviceConfig damaged = DeviceAt(2, 9600, {8, 'N', 1});
    damaged.faults.badCrc = true;
    // If the repeats applied, the damaged answer from address 2 would be asked for again and the
    // count would exceed the 2 requests expected.
    settings.retries = 5;
    settings.gap = 600;
    MakeLine({damaged});
    Search(Options(1, 2, {9600}, {kParityNone}, {kOneStopBit}));
    EXPECT_EQ(Requests(), 2u);
    ASSERT_EQ(Report().results.size(), 1u);
    EXPECT_EQ(Report().results[0].verdict, CombinationVerdict::cvActivity);
    ASSERT_FALSE(recorder.progress.empty());
    // 2 x 620 ms is 1240 ms, rounded up to 2 s; without the pause it would be 40 ms, shown as 1 s.
    EXPECT_EQ(recorder.progress.front().secondsLeft, 2) << "2 requests x (20 + 600) ms";
    // The program's master knows when the line fell quiet, for its next request.
    EXPECT_TRUE(master->LineQuietSince().has_value());
}

}  // namespace
