// Every command builder of the public header, from one table: with class 0 each refuses
// with TARN_ERR_MODEL_TYPE, with a class of all bits and a null buffer with
// TARN_ERR_BUFFER, and neither call writes a byte or moves the offset. The table is checked
// against the header's declarations, so a builder added without its row fails here.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

namespace {

using call_fn = int (*)(uint32_t cls, uint8_t *buffer, uint32_t size, uint32_t *offset);

// Pairs a builder's name with a call of it through one uniform signature, so that builders with
// quite different parameter lists can run in the same loop. The first test makes the calls; the
// second uses only the names and compares them with the header.
struct row {
    const char *name;
    // A plain function pointer is enough, because the ROW lambdas capture nothing: their arguments
    // are constants or the namespace-scope arrays above. A row that used a local variable would
    // need a capture and would no longer convert to this type.
    call_fn call;
};

// Caller data for the builders that take some: printable bytes, enough for any of them.
const uint8_t data[1024] = {0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
                            0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
// One NV bit image of 1 x 1 (8 bytes of dots).
const uint8_t nv_image[12] = {0x01, 0x00, 0x01, 0x00, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

// A row: the builder's name and a call with parameters it accepts, so that only the class
// and the buffer decide the result.
#define ROW(builder, ...)                                                                    \
    {#builder, [](uint32_t cls, uint8_t *b, uint32_t s, uint32_t *o) {                       \
         return builder(cls, __VA_OPT__(__VA_ARGS__, ) b, s, o);                             \
     }}

// ROW takes the name from the builder's own token, so a row's name and its call cannot drift
// apart. The parameters go between the class and the buffer triple:
// ROW(tarn_cmd_print_and_feed_paper, 10) calls it with (cls, 10, b, s, o), and for a builder
// without parameters __VA_OPT__ drops the extra comma, giving (cls, b, s, o). A new row needs
// parameters that the builder accepts and that make it write something, since the first test ends
// each row with a successful call that must move the offset.
const row rows[] = {
    // The filter's builders.
    ROW(tarn_cmd_print_and_return_standard_mode),
    ROW(tarn_cmd_print_and_feed_paper, 10),
    ROW(tarn_cmd_select_cut_mode_and_feed_paper, 0x41, 0),
    ROW(tarn_cmd_print_raster_img_cmd_header, 0, 72, 24),
    ROW(tarn_cmd_set_left_margin, 0),
    ROW(tarn_cmd_select_the_print_speed, 1),
    ROW(tarn_cmd_select_the_print_density, 1),
    ROW(tarn_cmd_set_line_spacing, 30),
    ROW(tarn_cmd_beep_integrated_beeper, 1, 1, 1),
    ROW(tarn_cmd_generate_pulse, 0, 80, 80),
    ROW(tarn_cmd_print_the_specified_NV_graphics_data_gmode, 0x30, 0x30, 1, 1),
    ROW(tarn_cmd_select_justification, 0),

    // Print, line spacing, character and position.
    ROW(tarn_cmd_print_and_line_feed),
    ROW(tarn_cmd_print_and_carriage_return),
    ROW(tarn_cmd_horizontal_tab),
    ROW(tarn_cmd_cancel_print_data_in_page_mode),
    ROW(tarn_cmd_print_data_in_page_mode),
    ROW(tarn_cmd_position_next_label),
    ROW(tarn_cmd_select_default_line_spacing),
    ROW(tarn_cmd_print_and_reverse_feed, 0x1FF),
    ROW(tarn_cmd_print_and_feed_n_line, 5),
    ROW(tarn_cmd_set_right_side_character_spacing, -1),
    ROW(tarn_cmd_select_print_modes, 0x38),
    ROW(tarn_cmd_select_or_cancel_defined_charater_set, 1),
    ROW(tarn_cmd_turn_underline_mode_on_off, 0),
    ROW(tarn_cmd_cancel_user_defined_characters, 0x20),
    ROW(tarn_cmd_turn_emphasized_mode_on_off, 1),
    ROW(tarn_cmd_turn_double_strike_mode_on_off, 0x100),
    ROW(tarn_cmd_select_character_font, 1),
    ROW(tarn_cmd_select_an_international_character_set, 0),
    ROW(tarn_cmd_turn90_clockwise_rotation_mode_on_off, 0x31),
    ROW(tarn_cmd_turn_upside_down_print_mode_on_off, 1),
    ROW(tarn_cmd_select_character_size, 0),
    ROW(tarn_cmd_turn_white_black_reverse_print_mode_on_off, 1),
    ROW(tarn_cmd_turn_smoothing_mode_on_off, 0),
    ROW(tarn_cmd_turn_kanji_underline_mode_on_off, 1),
    ROW(tarn_cmd_set_kanji_character_spacing, 0, 2),
    ROW(tarn_cmd_select_kanji_character_font, 0),
    ROW(tarn_cmd_select_print_direction_in_page_mode, 3),
    ROW(tarn_cmd_set_print_position_to_the_beginning_of_print_line, 1),
    ROW(tarn_cmd_set_absolute_print_position, 0x1234),
    ROW(tarn_cmd_set_relative_print_position, -1),
    ROW(tarn_cmd_set_absolute_vertical_print_position_in_page_mode, 65535),
    ROW(tarn_cmd_set_print_area_width, 0x200),
    ROW(tarn_cmd_set_relative_vertical_print_position_in_page_mode, -2),
    ROW(tarn_cmd_print_and_reverse_feed_n_line, 1),
    ROW(tarn_cmd_define_user_defined_characters, 0x41, 0x41, 12, data, 36),
    ROW(tarn_cmd_set_horizontal_tab_positions, nullptr, 0),
    ROW(tarn_cmd_select_character_code_table, 0x11, 0),
    ROW(tarn_cmd_set_print_area_in_page_mode, 1, 2, 0x100, 0xFFFF),

    // Bit image and graphics.
    ROW(tarn_cmd_select_bit_image_mode, 0x00, 3, data, 3),
    ROW(tarn_cmd_print_NV_bit_image, 1, 0),
    ROW(tarn_cmd_define_nv_bit_image_fmode, 1, nv_image, 12),
    ROW(tarn_cmd_define_downloaded_bit_image, 1, 1, data, 8),
    ROW(tarn_cmd_print_downloaded_bit_image, 0),
    ROW(tarn_cmd_print_raster_bit_image, 0, 2, 3, data),
    ROW(tarn_cmd_transmit_the_NV_graphics_memory_capacity_gmode),
    ROW(tarn_cmd_set_the_reference_dot_density_for_graphics_gmode, 0x33),
    ROW(tarn_cmd_print_the_graphics_data_in_the_print_buffer_gmode),
    ROW(tarn_cmd_transmit_the_remaining_capacity_of_the_NV_graphics_memory_gmode),
    ROW(tarn_cmd_transmit_the_remaining_capacity_of_the_download_graphics_memory_gmode),
    ROW(tarn_cmd_transmit_the_key_code_list_for_defined_NV_graphics_gmode),
    ROW(tarn_cmd_delete_all_NV_graphics_data_gmode),
    ROW(tarn_cmd_delete_the_specified_NV_graphics_data_gmode, 0x20, 0x7E),
    ROW(tarn_cmd_transmit_the_key_code_list_for_defined_download_graphics_gmode),
    ROW(tarn_cmd_delete_all_memory_graphics_data_gmode),
    ROW(tarn_cmd_delete_the_specified_download_memory_graphics_data_gmode, 0x41, 0x42),
    ROW(tarn_cmd_print_the_specified_downloaded_graphics_data_gmode, 0x30, 0x31, 2, 0x102),
    ROW(tarn_cmd_define_the_NV_graphics_data_raster_gmode, 0x41, 0x41, 8, 1, data, 1),
    ROW(tarn_cmd_define_the_NV_graphics_data_column_gmode, 0x41, 0x42, 1, 9, data, 2),
    ROW(tarn_cmd_define_the_downloaded_graphics_data_raster_gmode, 0x20, 0x7E, 9, 2, data, 4),
    ROW(tarn_cmd_define_the_downloaded_graphics_data_column_gmode, 0x7E, 0x20, 2, 8, data, 2),
    ROW(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode, 1, 1, 8, 1, data, 1),
    ROW(tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode, 2, 2, 2, 9, data, 4),

    // Status, real-time and automatic status.
    ROW(tarn_cmd_transmit_real_time_status, 1),
    ROW(tarn_cmd_send_real_time_request_to_printer, 1),
    ROW(tarn_cmd_transmit_specified_status_in_real_time, 1),
    ROW(tarn_cmd_transmit_peripheral_device_status),
    ROW(tarn_cmd_transmit_paper_sensor_status),
    ROW(tarn_cmd_enable_disable_ASB, 0),
    ROW(tarn_cmd_transmit_status, 1),
    ROW(tarn_cmd_generate_pulse_in_real_time, 1, 1),
    ROW(tarn_cmd_execute_power_off_sequence),
    ROW(tarn_cmd_clear_buffer),
    ROW(tarn_cmd_clearbuffer),

    // Bar code, PDF417 and QR. The bar code with data: without any it writes nothing and
    // succeeds whatever the class and buffer.
    ROW(tarn_cmd_select_print_position_HRI_characters, 0),
    ROW(tarn_cmd_select_font_HRI_characters, 0),
    ROW(tarn_cmd_set_bar_code_height, 1),
    ROW(tarn_cmd_set_bar_code_width, 1),
    ROW(tarn_cmd_print_bar_code, 4, data, 8),
    ROW(tarn_cmd_print_extended_bar_code, 75, data, 13),
    ROW(tarn_cmd_select_2d_code_type, 2),
    ROW(tarn_cmd_print_2d_code, 0, 0x4D, 3, data, 8),
    ROW(tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region, 0),
    ROW(tarn_cmd_pdf417_set_the_number_of_rows, 0),
    ROW(tarn_cmd_pdf417_set_the_width_of_the_module, 2),
    ROW(tarn_cmd_pdf417_set_the_row_height, 2),
    ROW(tarn_cmd_pdf417_set_the_error_correction_level, 0x30, 0x30),
    ROW(tarn_cmd_pdf417_select_the_options, 0),
    ROW(tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area, data, 5),
    ROW(tarn_cmd_pdf417_print_the_symbol_data_in_the_symbol_storage_area),
    ROW(tarn_cmd_pdf417_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area),
    ROW(tarn_cmd_qr_select_the_model, 0x31),
    ROW(tarn_cmd_qr_set_the_size_of_module, 1),
    ROW(tarn_cmd_qr_select_the_error_correction_level, 0x30),
    ROW(tarn_cmd_qr_store_the_data_in_the_symbol_storage_area, data, 5),
    ROW(tarn_cmd_qr_print_the_symbol_data_in_the_symbol_storage_area),
    ROW(tarn_cmd_qr_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area),

    // Mechanism and control.
    ROW(tarn_cmd_initialize_printer),
    ROW(tarn_cmd_select_page_mode),
    ROW(tarn_cmd_select_standard_mode),
    ROW(tarn_cmd_return_home),
    ROW(tarn_cmd_partial_cut_one_point_left_uncut),
    ROW(tarn_cmd_partial_cut_three_point_left_uncut),
    ROW(tarn_cmd_start_macro_definition),
    ROW(tarn_cmd_select_kanji_character_mode),
    ROW(tarn_cmd_cancel_kanji_character_mode),
    ROW(tarn_cmd_select_kanji_code_system, 1),
    ROW(tarn_cmd_beep_buzzer, 1, 1),
    ROW(tarn_cmd_select_unidirectional_print_mode, 1),
    ROW(tarn_cmd_select_peripheral_device, 1),
    ROW(tarn_cmd_select_cut_mode_and_cut_paper, 0),
    ROW(tarn_cmd_reserve_paper_cut, 0x61, 0),
    ROW(tarn_cmd_cut_paper_and_return, 0x68, 10),
    ROW(tarn_cmd_execute_macro, 1, 0, 0),
    ROW(tarn_cmd_transmit_printer_id, 1),
    ROW(tarn_cmd_set_horizontal_and_vertical_motion_units, 1, 1),
    ROW(tarn_cmd_execute_test_print, 0, 1),
    ROW(tarn_cmd_select_the_print_control_mode, 0),
    ROW(tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing, 0),
    ROW(tarn_cmd_feed_paper_to_the_label_peeling_position, 0x30),
    ROW(tarn_cmd_feed_paper_to_the_cutting_position, 0x30),
    ROW(tarn_cmd_feed_paper_to_the_print_starting_position, 0x30),
    ROW(tarn_cmd_read_from_nv_user_memory, 0, 1),
    ROW(tarn_cmd_set_buzzer, 0),
    ROW(tarn_cmd_enable_real_time_command, 3, data, 2),
    ROW(tarn_cmd_draw_line, data, 12),
    ROW(tarn_cmd_draw_rectangle, data, 14),
    ROW(tarn_cmd_write_to_nv_user_memory, 0, 3, data, 3),
    ROW(tarn_cmd_usb_ctl, 1),

    // Card reader, smart card and encrypting head.
    ROW(tarn_cmd_set_1track_card_reader_mode),
    ROW(tarn_cmd_set_2track_card_reader_mode),
    ROW(tarn_cmd_set_1_2track_card_reader_mode),
    ROW(tarn_cmd_set_123track_card_reader_mode),
    ROW(tarn_cmd_set_3track_card_reader_mode),
    ROW(tarn_cmd_cancel_track_card_reader_mode),
    ROW(tarn_cmd_selecting_mode_of_reading_smart_card),
    ROW(tarn_cmd_selecting_mode_of_operate_smart_card, 1),
    ROW(tarn_cmd_cancel_the_mode_of_read_smart_card),
    ROW(tarn_cmd_get_random_data_from_smart_card),
    ROW(tarn_cmd_smart_card_select_file, data, 7),
    ROW(tarn_cmd_smart_card_get_response, 8),
    ROW(tarn_cmd_smart_card_read_record, 1, 4, 0),
    ROW(tarn_cmd_eh_reset),
    ROW(tarn_cmd_eh_set_default_configuration),
    ROW(tarn_cmd_eh_request_attestation_data),
    ROW(tarn_cmd_eh_return_all_track_data),
    ROW(tarn_cmd_eh_set_encryption_all_track),
    ROW(tarn_cmd_eh_set_encryption_type, 0x30),
    ROW(tarn_cmd_eh_enable, 0x31),
    ROW(tarn_cmd_eh_set_encryption_mode, 0x32),
    ROW(tarn_cmd_eh_send_attestation_data, data, 8),

    // Version query.
    ROW(tarn_cmd_transmit_printer_version),
};

// Each row gets three calls on one buffer and one offset, and the order matters: both refusals
// come first, so the buffer can still be compared with its fill before the successful call writes
// to it. The checks do not stop the test when they fail, so one run reports each builder that
// misbehaves, with its name from the trace.
TEST(AllBuilders, RefuseWithoutClassOrBuffer) {
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> buf(2048, 0xA5);
        // Starting at 5 and not at 0 lets the checks notice a builder that resets the offset as
        // well as one that advances it.
        uint32_t offset = 5;
        // The buffer and its size are good here, so the missing class bits are the only reason to
        // refuse.
        EXPECT_EQ(r.call(0, buf.data(), 2048, &offset), TARN_ERR_MODEL_TYPE);
        EXPECT_EQ(offset, 5u);
        // All bits are set because builders do not all look for the same one:
        // c_abi_control_card_version.c passes class 2 to the version query and class 1 to the
        // others. The size still says 2048, so the refusal has to come from the null pointer and
        // not from a lack of room.
        EXPECT_EQ(r.call(0xFFFFFFFF, nullptr, 2048, &offset), TARN_ERR_BUFFER);
        EXPECT_EQ(offset, 5u);
        // This has to stay ahead of the next call, which is meant to write. The whole buffer is
        // compared, so a stray byte before the offset or far behind it is found too.
        EXPECT_EQ(buf, std::vector<uint8_t>(2048, 0xA5));
        // The same call with the class bits and room succeeds: the parameters are good.
        EXPECT_EQ(r.call(0xFFFFFFFF, buf.data(), 2048, &offset), TARN_OK);
        // TARN_OK alone would not prove that a command was built: tarn_cmd_print_bar_code without
        // data also returns it and leaves the offset alone. Offset is still 5 from the refused
        // calls, so a value above 5 means this call appended something.
        EXPECT_GT(offset, 5u);
    }
}

// Every builder the header declares (a tarn_cmd_ function ending in the buffer triple) has
// its row, and every row names a declared builder, once.
TEST(AllBuilders, TableCoversTheHeader) {
    // TARN_SOURCE_DIR has to be defined by the build as a string literal, because it is joined to
    // the path by literal concatenation. The header is read as text from the source tree when the
    // test runs.
    std::ifstream in(TARN_SOURCE_DIR "/include/tarn/tarn_printer_helper_cmd.h");
    // Fatal on purpose: without the header the declared set would be empty and each row would be
    // reported as not declared, hiding the real cause.
    ASSERT_TRUE(in) << "public header not found";
    std::stringstream text;
    text << in.rdbuf();
    // The text needs a named string that lives through the loop below, since the regex iterators
    // point into it and do not copy it.
    const std::string header = text.str();
    // Group 1 is the builder's name. [^;]* takes whatever parameters stand between the class and
    // the buffer triple, line breaks included, but cannot cross a semicolon, so a match never runs
    // on into the next declaration. Functions that do not end in the triple, such as
    // tarn_cmd_parse_printer_version, are left out. The spaces are literal: a line break inside
    // the triple, or another parameter name there, keeps a declaration from matching, and its row
    // is then reported as not declared.
    const std::regex declaration(
        R"(int (tarn_cmd_\w+)\(uint32_t printer_class,[^;]*uint8_t \*buffer, uint32_t size, uint32_t \*offset\);)");
    std::set<std::string> declared;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
         it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    std::set<std::string> listed;
    // insert gives false in second when the name is already in the set, which is how a builder
    // entered twice is noticed.
    for (const row &r : rows) EXPECT_TRUE(listed.insert(r.name).second) << r.name << " listed twice";
    // The two loops check opposite directions. This one finds a builder that was added to the
    // header without a row.
    for (const std::string &name : declared) EXPECT_TRUE(listed.count(name)) << name << " has no row";
    // This one finds a row whose function is not declared in the expected form. It also fails for
    // each row if the pattern stops matching the header at all, a case in which the loop above
    // would have nothing to look at.
    for (const std::string &name : listed) EXPECT_TRUE(declared.count(name)) << name << " not declared";
    // A floor for what the two loops cannot see: a builder that disappeared from the header and
    // the table together leaves both sets equal. It is a minimum, so adding builders does not
    // require a change here, while removing some on purpose may.
    EXPECT_GE(declared.size(), 153u);
}

} // namespace
