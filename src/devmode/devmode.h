// Job settings record and the device object of one filter run.
#pragma once

#include <cstdint>

struct dev_options {
    int32_t model;
    const char *name; // the catalogue's own text: never copied, never freed
    int32_t type;     // printer_class of the model
    int32_t printer_width;     // bytes per dot line
    int32_t max_render_height; // dot rows per strip
    bool issupportshiftline;
    bool islabelprinter;
    float cut_spacing;
    float motion_v;
    int32_t resolution;
    float dot_unit;
    int32_t compression;
    int32_t papertype;
    bool pagemode;
    bool ticketmode;
    int32_t finalcut;
    bool is_page_cut;
    int32_t fwdfeed;
    int32_t backfeed;
    int32_t speed;
    int32_t density;
    int32_t linespacing;
    int32_t beepcontrol;
    int32_t beepduration;
    int32_t beepinterval;
    int32_t beeptimes;
    int32_t externalbeepcontrol;
    int32_t externalbeepduration;
    int32_t externalbeepinterval;
    int32_t externalbeeptimes;
    int32_t drawer1;
    int32_t drawer2;
    int32_t postprintaction;
    int32_t feeddistance;
    int32_t cutdistance;
    int32_t printlogo;
    int32_t logoindex;
    int32_t logoalign;
    int32_t papersavemode;
    int32_t papersavebottom;
};

struct render_state {
    int32_t lastStripBlanksHeight; // blank dot rows at the end of the last strip, still to feed
};

struct tarn_printer_dev {
    dev_options *options;
    render_state *render;
    uint8_t *render_buffer;
    int32_t render_buffer_size;
    uint8_t *data_buffer;
    int32_t data_buffer_size;
};

// Creates the device from the job's option text (may be null). Returns TARN_OK; every
// failure ends the process through error().
int tarn_printer_dev_creator(const char *options, tarn_printer_dev **out);
int tarn_printer_dev_destroy(tarn_printer_dev *dev);
void init_dev_mode(dev_options *record);
void dump_options(const dev_options *record);
void get_options(tarn_printer_dev *dev, const char *options);
int get_model_info(dev_options *record, const char *model_name);
