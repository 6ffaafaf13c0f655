/* The public header compiles as C and its functions link with C linkage. */
#include <tarn/tarn_printer_model.h>

int model_header_compiles_as_c(void)
{
    tarn_printer_model *model = NULL;
    int ok = tarn_printer_model_creator(-1, &model) == TARN_OK && model != NULL && model->model == -1;
    if (model != NULL)
        tarn_printer_model_destroy(model);
    return ok;
}
