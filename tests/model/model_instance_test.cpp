// Model instances: creators, family attributes, refills, destroy, and the instance cache.
#include "model/tarn_printer_model_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Exercises the life of a model instance: creation from a code, name or identity, refilling in
// place, destruction, and the cache that keeps one instance per code. The expected attributes per
// family are held in kFamilies and checked by expect_family after both creation and refill.
// Instances from the creators belong to the caller and are released through this deleter, while
// those from get_model_instance stay in models_table until tarn_printer_model_detach. The cache is
// shared by the whole process, so its test empties it before counting slots.
struct Destroy {
    void operator()(tarn_printer_model *model) const { tarn_printer_model_destroy(model); }
};
using Instance = std::unique_ptr<tarn_printer_model, Destroy>;

// A failed creation is recorded but does not stop the test, and the result may then be null.
// Callers that dereference it should assert first; unique_ptr does not call its deleter for null.
Instance create(int code) {
    tarn_printer_model *model = nullptr;
    EXPECT_EQ(tarn_printer_model_creator(code, &model), TARN_OK);
    return Instance(model);
}

struct FamilyCase {
    int code;
    // The code in the upper 16 bits and the catalogue's class bits in the lower: 0x1001 with 0x201
    // gives 0x10010201. The unknown row has -1 for both and gives 0xffffffff.
    uint32_t printer_class;
    uint8_t attr[6];  // attr_1 .. attr_6
    const char *pagemode_area;
    // Selects FONTS_2 over FONTS_DEFAULT, which is checked by address because the two texts are
    // equal.
    bool fonts_2;
    float motion_v;
    uint8_t attr_9;
    // What tarn_printer_model_get_by_id returns for this code. For a code of no family it is an
    // error, although the row exists and the instance is filled.
    int fill_result;
};

// One code of every family, and codes of none.
const FamilyCase kFamilies[] = {
    {0x1001, 0x10010201, {1, 23, 2, 3, 1, 1}, "576,936", true, 0.0625f, 0, TARN_OK},
    {0x1002, 0x10020201, {1, 22, 2, 3, 1, 1}, "576,936", true, 0.0625f, 0, TARN_OK},
    {0x1006, 0x10060201, {1, 22, 2, 3, 1, 1}, "576,936", true, 0.0625f, 0, TARN_OK},
    {0x1003, 0x10030201, {1, 24, 2, 3, 1, 1}, "576,936", true, 0.0625f, 0, TARN_OK},
    {0x1021, 0x10210401, {0, 0, 2, 3, 0, 0}, "", false, 0.125f, 0, TARN_OK},
    {0x1101, 0x11010401, {0, 0, 2, 0, 0, 0}, "", false, 0.125f, 1, TARN_OK},
    {0x3220, 0x32200401, {0, 0, 2, 0, 0, 1}, "", false, 0.125f, 0, TARN_OK},
    {0x1562, 0x15621201, {0, 0, 5, 0, 0, 1}, "", false, 0.125f, 0, TARN_OK},
    {0x9602, 0x96020003, {0, 0, 2, 0, 0, 0}, "", false, 0.125f, 0, TARN_OK},
    {0x1955, 0x19550001, {1, 5, 5, 3, 0, 0}, "", false, 0.0625f, 0, TARN_OK},
    {0x3201, 0x32010040, {0, 0, 2, 0, 0, 0}, "", false, 0.125f, 0, TARN_ERR_UNKNOWN_MODEL},
    {0x1486, 0x14860401, {0, 0, 2, 0, 0, 0}, "", false, 0.125f, 0, TARN_ERR_UNKNOWN_MODEL},
    {-1, 0xffffffff, {0, 0, 2, 0, 0, 0}, "", false, 0.125f, 0, TARN_ERR_UNKNOWN_MODEL},
};

// Checks the attributes that depend on the family, then those that are the same for every listed
// code. The width and the texts come from the row and are checked elsewhere.
void expect_family(const tarn_printer_model &m, const FamilyCase &c) {
    EXPECT_EQ(static_cast<uint32_t>(m.printer_class), c.printer_class);
    const uint8_t attr[6] = {m.attr_1, m.attr_2, m.attr_3, m.attr_4, m.attr_5, m.attr_6};
    // One comparison covers all six bytes; the values are printed as int because uint8_t would be
    // streamed as characters.
    EXPECT_EQ(std::memcmp(attr, c.attr, 6), 0)
        << int(attr[0]) << " " << int(attr[1]) << " " << int(attr[2]) << " " << int(attr[3]) << " "
        << int(attr[4]) << " " << int(attr[5]);
    EXPECT_STREQ(m.pagemode_area, c.pagemode_area);
    EXPECT_EQ(m.fonts, c.fonts_2 ? FONTS_2 : FONTS_DEFAULT);
    EXPECT_EQ(m.motion_v, c.motion_v);
    EXPECT_EQ(m.attr_9, c.attr_9);
    // The same for every model.
    EXPECT_EQ(m.barcodeset, BARCODESET_DEFAULT);
    EXPECT_EQ(m.attr_7, 1);
    EXPECT_EQ(m.attr_8, 1);
    EXPECT_EQ(m.dots_per_mm, 8);
    EXPECT_EQ(m.resolution, 203);
    EXPECT_EQ(m.dot_unit, 0.125f);
}

TEST(ModelInstance, CreatorAppliesTheFamilyOfTheCode) {
    for (const FamilyCase &c : kFamilies) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code);
        Instance model = create(c.code);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->marker, 120);
        EXPECT_EQ(model->model, c.code);
        expect_family(*model, c);
        // The fill reports a code of no family; the creator does not.
        EXPECT_EQ(tarn_printer_model_get_by_id(c.code, model.get()), c.fill_result);
        // Checked again after the fill, so an error for a code such as 0x3201 still has to leave
        // the complete default attributes behind.
        expect_family(*model, c);
    }
}

TEST(ModelInstance, RowColumnsAreCarried) {
    Instance model = create(0x1013);
    ASSERT_NE(model, nullptr);
    const model_brief *row = tarn_printer_model_brief_find_by_id(0x1013);
    // EXPECT_EQ on these pointers compares addresses: the instance refers to the catalogue's texts
    // and holds no copies.
    EXPECT_EQ(model->manufacture, row->manufacture);
    EXPECT_EQ(model->name, row->name);
    EXPECT_EQ(model->identity, row->identity);
    EXPECT_EQ(model->description, row->description);
    EXPECT_EQ(model->width, 384);
    EXPECT_EQ(model->extra_id_1, 0x2aaf);
    EXPECT_EQ(model->extra_id_2, 0xa101);
    EXPECT_EQ(model->extra_unit, 0.125f);
}

TEST(ModelInstance, CreatorsTakeTheFirstMatchingRow) {
    tarn_printer_model *raw = nullptr;
    // 0x1486: the catalogue's first row, not the later 0x1486 row.
    ASSERT_EQ(tarn_printer_model_creator(0x1486, &raw), TARN_OK);
    // Ownership is taken at once, so raw can be reused for the next creator and an early return
    // from a later assertion leaks nothing.
    Instance board(raw);
    EXPECT_EQ(static_cast<uint32_t>(board->printer_class), 0x14860401u);
    EXPECT_EQ(board->width, 384);
    EXPECT_EQ(board->name, model_brief_table[0].name);

    // A name of two rows: the 0x1011 receipt printer, not the later 0x1151 mobile one.
    ASSERT_EQ(tarn_printer_model_creator2("QR-58 Go", &raw), TARN_OK);
    Instance shared(raw);
    EXPECT_EQ(shared->model, 0x1011);
    // 0x1011 in the upper half and class bits 0x401 in the lower. The later 0x1151 row would
    // differ in both halves.
    EXPECT_EQ(static_cast<uint32_t>(shared->printer_class), 0x10110401u);
    EXPECT_STREQ(shared->description, "Quillon QR-58 Go Receipt Printer");
    EXPECT_EQ(shared->attr_4, 3);

    ASSERT_EQ(tarn_printer_model_creator_by_identity("Quillon QR-58 Go", &raw), TARN_OK);
    Instance by_identity(raw);
    EXPECT_EQ(by_identity->model, 0x1011);
    EXPECT_EQ(by_identity->name, shared->name);

    ASSERT_EQ(tarn_printer_model_creator2("LB-108", &raw), TARN_OK);
    Instance label(raw);
    // Two rows are named "LB-108"; the name leads to the Vellmar one, which stands first.
    EXPECT_STREQ(label->manufacture, "Vellmar");
}

TEST(ModelInstance, UnknownRowByName) {
    tarn_printer_model *raw = nullptr;
    ASSERT_EQ(tarn_printer_model_creator2("unknown", &raw), TARN_OK);
    Instance model(raw);
    EXPECT_EQ(model->model, -1);
    EXPECT_EQ(model->printer_class, -1);
    EXPECT_EQ(model->width, 0);
    expect_family(*model, kFamilies[std::size(kFamilies) - 1]);

    Instance other = create(0x1001);
    // Unlike creator2 above, the refill returns an error for the unknown row, yet it has already
    // replaced the 0x1001 contents. An error from a refill therefore does not always mean an
    // unchanged instance.
    EXPECT_EQ(tarn_printer_model_get_by_name("unknown", other.get()), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(other->model, -1);
    expect_family(*other, kFamilies[std::size(kFamilies) - 1]);

    ASSERT_EQ(tarn_printer_model_creator_by_identity("", &raw), TARN_OK);
    Instance by_identity(raw);
    EXPECT_EQ(by_identity->model, -1);
}

TEST(ModelInstance, CreatorsRefuseWhatTheyCannotFind) {
    tarn_printer_model dummy{};
    // The pointer starts out non-null, so the checks show that a failing creator sets it to null
    // and does not leave the old value. It is reset before each call for the same reason.
    tarn_printer_model *out = &dummy;
    EXPECT_EQ(tarn_printer_model_creator(0x7777, &out), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(out, nullptr);
    out = &dummy;
    EXPECT_EQ(tarn_printer_model_creator2("TR-80x", &out), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(out, nullptr);
    out = &dummy;
    EXPECT_EQ(tarn_printer_model_creator2(nullptr, &out), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(out, nullptr);
    out = &dummy;
    // "TR-80" is a name; the identity carries the manufacture in front, as in "Tarnwick TR-80".
    EXPECT_EQ(tarn_printer_model_creator_by_identity("TR-80", &out), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(out, nullptr);
    // No place for the result.
    EXPECT_EQ(tarn_printer_model_creator(0x1001, nullptr), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_printer_model_creator2("TR-80", nullptr), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_printer_model_creator_by_identity("Tarnwick TR-80", nullptr), TARN_ERR_PARAM);

    EXPECT_EQ(tarn_printer_model_destroy(nullptr), TARN_ERR_HANDLE);
}

TEST(ModelInstance, RefillStartsAfresh) {
    Instance model = create(0x1001);
    // 0x1001 sets attributes that 0x1104 does not, such as attr_1 = 1 and a motion_v of 0.0625.
    // They must return to 0 and 0.125, or the old family would show through.
    ASSERT_EQ(tarn_printer_model_get_by_id(0x1104, model.get()), TARN_OK);
    EXPECT_EQ(model->marker, 120);
    expect_family(*model, {0x1104, 0x11040401, {0, 0, 2, 0, 0, 0}, "", false, 0.125f, 0, TARN_OK});
    EXPECT_EQ(model->pagemode_area, PAGEMODE_AREA_DEFAULT);

    ASSERT_EQ(tarn_printer_model_get_by_name("TR-80 II", model.get()), TARN_OK);
    EXPECT_EQ(model->model, 0x1001);
    EXPECT_STREQ(model->name, "TR-80 II");
    expect_family(*model, kFamilies[0]);
}

TEST(ModelInstance, RefillRefusals) {
    Instance model = create(0x1001);
    const tarn_printer_model before = *model;
    EXPECT_EQ(tarn_printer_model_get_by_id(0x7777, model.get()), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(tarn_printer_model_get_by_name("no such model", model.get()), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(tarn_printer_model_get_by_name(nullptr, model.get()), TARN_ERR_UNKNOWN_MODEL);
    // When no row is found the refill stops before its first write, so the whole struct stays
    // equal byte for byte.
    EXPECT_EQ(std::memcmp(&before, model.get(), sizeof before), 0);

    EXPECT_EQ(tarn_printer_model_get_by_id(0x1001, nullptr), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_printer_model_get_by_name("TR-80", nullptr), TARN_ERR_PARAM);
    tarn_printer_model unmarked{};
    // Instances made by the creators carry the marker 120. A refill checks it first and refuses
    // any other struct, even for a known code, and its model field stays 0.
    unmarked.marker = 121;
    EXPECT_EQ(tarn_printer_model_get_by_id(0x1001, &unmarked), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_printer_model_get_by_name("TR-80", &unmarked), TARN_ERR_PARAM);
    EXPECT_EQ(unmarked.model, 0);
}

// ---- the cache ----

int occupied_slots() {
    int n = 0;
    // The comparison yields 0 or 1, so the sum is the number of slots in use.
    for (const tarn_printer_model *slot : models_table) n += slot != nullptr;
    return n;
}

TEST(ModelCache, OneInstancePerCodeUntilDetach) {
    // Earlier calls in the same process may have filled the cache; without this the slot numbers
    // and counts below would depend on test order.
    tarn_printer_model_detach();
    ASSERT_EQ(occupied_slots(), 0);

    // Plain pointers and not Instance: the cached objects stay in models_table, and releasing them
    // is left to detach.
    tarn_printer_model *first = nullptr, *again = nullptr;
    ASSERT_EQ(get_model_instance(0x1001, &first), TARN_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->model, 0x1001);
    EXPECT_EQ(first->marker, 120);
    ASSERT_EQ(get_model_instance(0x1001, &again), TARN_OK);
    EXPECT_EQ(again, first);
    // Slots are taken from the front, so the second code goes to index 1. The repeated request for
    // 0x1001 takes no further slot.
    EXPECT_EQ(models_table[0], first);

    // A code of no family is cached all the same.
    tarn_printer_model *no_family = nullptr;
    ASSERT_EQ(get_model_instance(0x3201, &no_family), TARN_OK);
    EXPECT_EQ(models_table[1], no_family);

    // An unknown code leaves its slot empty.
    tarn_printer_model dummy{};
    tarn_printer_model *none = &dummy;
    // As with the creators, the output is set to null on failure. The count of 2 below shows that
    // the failed request used up no slot.
    EXPECT_EQ(get_model_instance(0x7777, &none), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(occupied_slots(), 2);
    EXPECT_EQ(get_model_instance(0x1001, nullptr), TARN_ERR_PARAM);

    tarn_printer_model_detach();
    EXPECT_EQ(occupied_slots(), 0);
    tarn_printer_model *fresh = nullptr;
    // The emptied cache starts again at slot 0. Pointers obtained before the detach are not used
    // from here on.
    ASSERT_EQ(get_model_instance(0x1001, &fresh), TARN_OK);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(models_table[0], fresh);
    EXPECT_EQ(occupied_slots(), 1);
    tarn_printer_model_detach();
    tarn_printer_model_detach();  // a second detach of an empty cache does nothing
    EXPECT_EQ(occupied_slots(), 0);
}

} // namespace
