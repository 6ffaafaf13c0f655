// Job settings record, and the device object: the state of one job that every step of
// the job path receives.
#pragma once

#include <cstdint>
#include <cstdio>

class printer_stream;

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
    // Not part of the settings dump:
    int32_t output_path; // OUTPUT_PACKETS or OUTPUT_RASTER, from the PPD attribute tarnOutputPath
    int32_t trimmargin;  // "TrimBlankRows": -1 sends pages whole, else the millimetres of
                         // blank rows kept above and below a page's ink
    int32_t status_queries; // "StatusQueries": 1 asks the printer for its state where the
                            // front end can hear it, 0 never
    int32_t status_wait;    // "StatusWait": minutes a job waits for a printer that cannot print
};

// How the pages of a job reach the printer: framed packets (the default), or the plain
// ESC/POS raster image commands that receipt printers in general understand.
enum : int32_t { OUTPUT_PACKETS = 0, OUTPUT_RASTER = 1 };

struct render_state {
    int32_t lastStripBlanksHeight; // blank dot rows at the end of the last strip, still to feed
    // Sequence numbers of the page header and bitmap packets. They run over the whole job,
    // across pages and copies; the wire carries their low byte, which wraps from FF to 00.
    uint32_t siId;
    uint32_t siId1;
};

// One job's state: its settings, its render state, its work buffer, where its printer
// stream goes and where its trace goes. print_job (job/job.h) makes one for each job and
// hands it to every step; nothing of it is shared with another job.
struct tarn_printer_dev {
    dev_options *options;
    render_state *render;
    uint8_t *data_buffer; // print_dotline's rows of a band, data_buffer_size bytes
    int32_t data_buffer_size;
    printer_stream *out;  // the job's printer stream
    FILE *trace;          // the job's trace; null: none
};

// The size of a job's data buffer: printer_width x max_render_height bytes and 20 more;
// -1 for settings where that is negative or does not fit an int32.
int64_t data_buffer_size(const dev_options &o);

// Dot rows per strip (max_render_height) for lines of `printer_width` bytes: strips of
// about 1 KiB. A width of 0 leaves the default.
void set_strip_height(dev_options *o);

// Millimetres to dot rows at `resolution` dots per inch (25.4 mm to the inch), rounded;
// 0 for no millimetres (or fewer) and for a resolution below 1.
int64_t millimetres_to_rows(int32_t millimetres, int32_t resolution);

// Millimetres per dot at `resolution` dots per inch, the motion unit of the settings.
float millimetres_per_dot(int32_t resolution);

// Creates the device from the job's option text (may be null): its settings, traced into
// the process's trace (tarn_trace_handle); the printer stream and the work buffer are the
// job's (print_job). Returns TARN_OK; every failure ends the process through error(),
// before anything is sent to the printer: allocation failures, a missing or unusable PPD,
// a model the catalogue does not know, an option number outside int32, a Resolution
// below 1, and a data buffer size that is negative or does not fit an int32.
int tarn_printer_dev_creator(const char *options, tarn_printer_dev **out);
// Frees the records and the device; returns 0.
int tarn_printer_dev_destroy(tarn_printer_dev *dev);
// Writes the built-in defaults into a zero-filled record.
void init_dev_mode(dev_options *record);
// The "CUPS printing options" block: 40 DEBUG lines through msg(MSG_DUMP, ...).
void dump_options(const dev_options *record);
// Fills dev->options from the PPD named by $PPD and the job options (a job option wins
// over the PPD's default choice). A job's value that is not a choice of an option the PPD
// offers is set aside with one WARNING line, and the PPD's default counts. Ends the
// process on any other failure. The PPD's attribute
// tarnProfile, when present, names the catalogue model in place of the ShortNickName;
// tarnOutputPath ("packets" or "raster") sets output_path. On the raster path,
// BitmapCompression is read only from a PPD that offers it: elsewhere (the generic
// printers) a job option is ignored, with a DEBUG line.
void get_options(tarn_printer_dev *dev, const char *options);
// Copies code, name, class, width / 8 and motion unit of the catalogue model named
// `model_name` (exact, case-sensitive) into `record`. TARN_OK, or the catalogue's code
// (TARN_ERR_UNKNOWN_MODEL, TARN_ERR_NO_MEMORY) after a DEBUG line; a null name is unknown.
int get_model_info(dev_options *record, const char *model_name);
