// The sentence both front ends give for a failed port.
#include "operations/PortHints.h"

#include "operations/PlatformTexts.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Without `detail` the failure carries an empty text, and the hint is then expected to stop at its
// general wording.
PortFailure Failure(TransmitResult result, int error, std::string detail = {}) {
    return PortFailure{result, error, std::move(detail)};
}

// A device the user may not open: the hint names what this system has (a
// Unix group means nothing on Windows).
TEST(PortHints, AccessDeniedSaysWhatThisSystemNeeds) {
    const std::string hint = PortFailureHint(Failure(trOpenFailed, EACCES), "/dev/ttyUSB0");
    // rfind from position 0 matches at the start only, so this checks the opening that the
    // sentences of both systems share.
    EXPECT_EQ(hint.rfind("Нет доступа к /dev/ttyUSB0: ", 0), 0u) << hint;
    // Comparing with AccessDeniedHint instead of a literal lets the same test hold on each system.
    EXPECT_EQ(hint, AccessDeniedHint("/dev/ttyUSB0"));
    // What each system has: PortHintsTest_posix.cpp, PortHintsTest_win.cpp.
}

// The same errno can need different sentences, so each case fixes the result, the errno and the
// device together. ETIMEDOUT on a gateway means "does not answer" when opening, but "request could
// not be sent" when writing.
TEST(PortHints, NameTheDeviceAndTheCause) {
    struct Case {
        PortFailure failure;
        const char* device;
        // An empty hint means there is nothing to tell the user. An open that fails for an
        // unlisted reason gives one for a local port (EIO), while a gateway still gets a general
        // "no connection" sentence (EMFILE).
        const char* hint;
    } cases[] = {
        {Failure(trOpenFailed, ENOENT), "/dev/ttyUSB0",
         "Нет устройства /dev/ttyUSB0: выберите порт в настройках"},
        {Failure(trOpenFailed, ENOENT), "", "Порт не выбран: выберите Com порт в настройках"},
        {Failure(trOpenFailed, EBUSY), "/dev/ttyUSB0", "/dev/ttyUSB0 занят другой программой"},
        {Failure(trOpenFailed, EBUSY, "1234 (minicom)"), "/dev/ttyUSB0",
         "/dev/ttyUSB0 занят другой программой: 1234 (minicom)"},
        {Failure(trConfigFailed, EINVAL), "/dev/ttyS0",
         "/dev/ttyS0 не принимает настройки линии: проверьте скорость, биты данных и стоп-биты"},
        {Failure(trConfigFailed, ENOTTY, "Драйвер порта не включает режим RS-485"), "/dev/ttyS0",
         "/dev/ttyS0: Драйвер порта не включает режим RS-485"},
        {Failure(trWriteFailed, ETIMEDOUT), "/dev/ttyS0",
         "Не удалось отправить запрос в /dev/ttyS0"},
        {Failure(trReadFailed, EIO), "/dev/ttyUSB0",
         "Ошибка чтения из /dev/ttyUSB0: устройство отключено?"},
        // Nothing failed, or an open failed for a reason the user cannot act on.
        {Failure(trOk, 0), "/dev/ttyUSB0", ""},
        {Failure(trOpenFailed, EIO), "/dev/ttyUSB0", ""},
        // A gateway is named as one, whatever went wrong with it.
        {Failure(trOpenFailed, ETIMEDOUT), "tcp://10.0.0.5:4001",
         "Шлюз tcp://10.0.0.5:4001 не отвечает"},
        {Failure(trOpenFailed, EHOSTUNREACH), "tcp://10.0.0.5:4001",
         "Шлюз tcp://10.0.0.5:4001 не отвечает"},
        {Failure(trOpenFailed, ECONNREFUSED), "tcp://10.0.0.5:4001",
         "Шлюз tcp://10.0.0.5:4001 отказывает в соединении: проверьте адрес и порт шлюза"},
        {Failure(trOpenFailed, EINVAL, "порт 70000 вне диапазона 1..65535"), "tcp://10.0.0.5:70000",
         "Неверный адрес шлюза tcp://10.0.0.5:70000: порт 70000 вне диапазона 1..65535"},
        {Failure(trOpenFailed, ENXIO), "TCP://gw.example:4001",
         "Шлюз TCP://gw.example:4001: имя узла не найдено"},
        {Failure(trOpenFailed, EMFILE), "tcp://10.0.0.5:4001",
         "Нет соединения со шлюзом tcp://10.0.0.5:4001"},
        {Failure(trReadFailed, ECONNRESET), "tcp://10.0.0.5:4001",
         "Шлюз tcp://10.0.0.5:4001 разорвал соединение"},
        {Failure(trReadFailed, EPROTO), "mbtcp://10.0.0.6",
         "Шлюз mbtcp://10.0.0.6 прислал ответ с неверным заголовком Modbus TCP"},
        {Failure(trOpenFailed, ECONNREFUSED), "MBTCP://10.0.0.6:1502",
         "Шлюз MBTCP://10.0.0.6:1502 отказывает в соединении: проверьте адрес и порт шлюза"},
        {Failure(trWriteFailed, EPIPE), "tcp://10.0.0.5:4001",
         "Шлюз tcp://10.0.0.5:4001 разорвал соединение"},
        {Failure(trWriteFailed, ETIMEDOUT), "tcp://10.0.0.5:4001",
         "Не удалось отправить запрос в шлюз tcp://10.0.0.5:4001"},
        {Failure(trOk, 0), "tcp://10.0.0.5:4001", ""},
    };
    // Hints are compared whole, so a change of wording or punctuation in PortFailureHint has to be
    // made in the table as well.
    for (const Case& c : cases) {
        // The result and errno are printed on a mismatch because the sentence alone may not tell
        // which case failed.
        EXPECT_EQ(PortFailureHint(c.failure, c.device), c.hint)
            << "result " << c.failure.result << ", errno " << c.failure.error;
    }
}

}  // namespace
