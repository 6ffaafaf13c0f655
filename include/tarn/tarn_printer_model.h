#ifndef TARN_PRINTER_MODEL_H
#define TARN_PRINTER_MODEL_H

#include <stdint.h>
#include <stddef.h>
#include <wchar.h>
#include "tarn_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct model_brief {
    int32_t     model;          /* model code; -1 in the last row */
    const char *manufacture;
    const char *name;
    const char *identity;
    const char *description;
    int32_t     class_bits;     /* lower half of printer_class */
    int32_t     width;          /* printable width in dots */
    int32_t     extra_id_1;
    int32_t     extra_id_2;
    float       extra_unit;     /* millimetres */
} model_brief;

#define TARN_MODEL_BRIEF_COUNT 171
extern const model_brief model_brief_table[];   /* TARN_MODEL_BRIEF_COUNT rows, read-only */

typedef struct tarn_printer_model {
    int32_t     marker;         /* 120 in an instance made by a creator */
    int32_t     model;
    const char *manufacture;
    const char *name;
    const char *identity;
    const char *description;
    int32_t     printer_class;  /* (model << 16) | class_bits */
    int32_t     width;
    int32_t     extra_id_1;
    int32_t     extra_id_2;
    uint8_t     attr_1;
    uint8_t     attr_2;
    uint8_t     attr_3;
    uint8_t     attr_4;
    uint8_t     attr_5;
    uint8_t     attr_6;         /* reported as TARN_PROPERTY_ATTR_6 */
    const char *pagemode_area;  /* PAGEMODE_AREA_DEFAULT or PAGEMODE_AREA_2 */
    const char *barcodeset;     /* BARCODESET_DEFAULT */
    const char *fonts;          /* FONTS_DEFAULT or FONTS_2 */
    uint8_t     attr_7;
    uint8_t     attr_8;
    uint8_t     dots_per_mm;
    int32_t     resolution;     /* dots per inch */
    float       motion_v;       /* vertical motion unit, millimetres */
    float       dot_unit;       /* millimetres per dot */
    uint8_t     attr_9;
    float       extra_unit;
} tarn_printer_model;

extern const char PAGEMODE_AREA_DEFAULT[];
extern const char PAGEMODE_AREA_2[];
extern const char BARCODESET_DEFAULT[];
extern const char FONTS_DEFAULT[];
extern const char FONTS_2[];

/* finders: first matching row of model_brief_table, or NULL */
const model_brief *tarn_printer_model_brief_find_by_id(int code);
const model_brief *tarn_printer_model_brief_find_by_name(const char *name);
const model_brief *tarn_printer_model_brief_find_by_identity(const char *identity);
/* copies model, name, description, width of every matching row into *out (the last one stays) */
int tarn_printer_model_brief_find_by_id2(int code, model_brief *out);

/* creators: *out = new instance owned by the caller, NULL on failure */
int tarn_printer_model_creator(int code, tarn_printer_model **out);
int tarn_printer_model_creator2(const char *name, tarn_printer_model **out);
int tarn_printer_model_creator_by_identity(const char *identity, tarn_printer_model **out);
int tarn_printer_model_destroy(tarn_printer_model *model);

/* refill an existing instance (marker 120) from the first matching row */
int tarn_printer_model_get_by_id(int code, tarn_printer_model *model);
int tarn_printer_model_get_by_name(const char *name, tarn_printer_model *model);

/* destroys every instance of the process-wide cache used by the queries by code */
void tarn_printer_model_detach(void);

#define TARN_PROPERTY_MODEL          1
#define TARN_PROPERTY_NAME           2
#define TARN_PROPERTY_ATTR_6       129
#define TARN_PROPERTY_PAGEMODE_AREA 130

#define TARN_VALUE_BOOL    1
#define TARN_VALUE_STRING  2
#define TARN_VALUE_INT     3
#define TARN_VALUE_BYTE    4

/* typed property of an instance; buffer of length bytes or NULL; value_length may be NULL */
int tarn_printer_model_get_property(const tarn_printer_model *model, int id, int *type, void *buffer, int length, int *value_length);
int tarn_printer_model_get_property_wchar(const tarn_printer_model *model, int id, int *type, void *buffer, int length, int *value_length);
/* the same for the cached instance of a model code */
int tarn_printer_model_id_get_property(int code, int id, int *type, void *buffer, int length, int *value_length);
int tarn_printer_model_id_get_property_wchar(int code, int id, int *type, void *buffer, int length, int *value_length);

/* facts of the first row with the code or name; class_bits as in the catalogue */
int tarn_printer_model_get_info_by_id(int code, const char **name, int *class_bits, int *width);
int tarn_printer_model_get_info_by_name(const char *name, int *class_bits, int *width);

/* tab-separated model names of one manufacture; *total = sum of the name lengths */
int tarn_printer_model_get_manufacture_modelnames(const char *manufacture, char *buffer, int length, int *total);
int tarn_printer_model_get_manufacture_modelnames_wchar(const char *manufacture, void *buffer, int length, int *total);

#ifdef __cplusplus
}
#endif

#endif /* TARN_PRINTER_MODEL_H */
