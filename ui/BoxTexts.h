// BoxTexts: the texts of what each toolkit draws itself, the same in both:
// the message boxes' buttons and title, the file chooser of "Сохранить
// результаты…". UTF-8.
#pragma once

// The program's name: the main window's title before its folder, and the
// title of the boxes shown before or without the window.
inline constexpr char kProgramTitle[] = "Тест Modbus устройств";

// The buttons of the message boxes.
inline constexpr char kOkText[] = "ОК";
inline constexpr char kYesText[] = "Да";
inline constexpr char kNoText[] = "Нет";

// The file chooser of "Сохранить результаты…": its title, the name it
// offers, and the types (the extension chooses the format).
inline constexpr char kSaveResultsTitle[] = "Сохранить результаты";
inline constexpr char kSaveResultsName[] = "scan.csv";
struct SaveType {
    const char* name;       // "CSV"
    const char* extension;  // "csv", without the dot
};
inline constexpr SaveType kSaveResultsTypes[] = {{"CSV", "csv"}, {"JSON", "json"}};
