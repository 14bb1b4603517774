#include "app/StrToInt.h"

namespace {

std::string ConvertMessage(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString();
}

}  // namespace

ConvertError::ConvertError(const QString& text) : std::runtime_error(ConvertMessage(text)) {}

int32_t StrToInt(const QString& text) {
    const QString trimmed = text.trimmed();
    // QString::toInt alone would also take "0x10" with base 0 or stray forms
    // of some locales; only signs and ASCII digits are an integer here.
    qsizetype i = 0;
    if (i < trimmed.size() && (trimmed[i] == u'-' || trimmed[i] == u'+')) ++i;
    if (i == trimmed.size()) throw ConvertError(text);
    for (; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9') throw ConvertError(text);
    }
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    if (!ok) throw ConvertError(text);
    return value;
}

QString IntToStr(int32_t value) { return QString::number(value); }
