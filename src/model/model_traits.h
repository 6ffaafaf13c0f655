// What the front ends tell from a catalogue row: whether the model is a label printer,
// whether it takes ESC/POS commands, and the IEEE 1284 device ID it reports. The PPD
// generator, the printer application and the job path read them here, so that a PPD, a
// driver of the application and a job never disagree about a model.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <tarn/tarn_printer_model.h>

#include "model/generic_printers.h"

// The catalogue describes a label printer as "... Label Printer"; a label/receipt model
// ("... Label/Receipt Printer") prints receipts first.
inline bool is_label_model(const model_brief &row) {
    if (!row.description) return false;
    const char *kind = std::strstr(row.description, "Label Printer");
    return kind && (kind == row.description || kind[-1] == ' ');
}

// True for a printer class (or the catalogue's class bits) with the ESC/POS command set:
// every command builder but the version query refuses a class without it, so a model
// without it receives the framed packets and nothing else.
inline bool takes_escpos(int32_t printer_class) { return uint32_t(printer_class) & CLASS_ESCPOS; }

// True for a printer class whose printer can be asked for its state: the ESC/POS models by
// their real-time status, the models without ESC/POS whose class has the text version query
// (0x2) by that query, whose answer says the printer is there and nothing of its paper.
inline constexpr uint32_t CLASS_VERSION_BY_TEXT = 0x2;
inline bool can_be_asked(int32_t printer_class) {
    return takes_escpos(printer_class) || (uint32_t(printer_class) & CLASS_VERSION_BY_TEXT);
}

// The device ID a model reports: "MFG:Tarnwick;MDL:TR-80 II;CMD:ESC/POS;" (MFG empty for
// the boards the catalogue names no maker for); CMD is left out for the models that take
// no ESC/POS. The PPDs carry it as their *1284DeviceID and the application's drivers as
// theirs, so that CUPS and the application's auto-add match a device to the same model.
inline std::string model_device_id(const model_brief &row) {
    std::string id = std::string("MFG:") + row.manufacture + ";MDL:" + row.name + ";";
    if (takes_escpos(row.class_bits)) id += "CMD:ESC/POS;";
    return id;
}

// The device ID of the generic ESC/POS printers, which stand for a printer of any make.
inline constexpr char GENERIC_DEVICE_ID[] = "CMD:ESC/POS;";
