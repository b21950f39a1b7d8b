/* Writes the small JPEG test pictures of this folder with libjpeg's encoder:
 *   cc make_jpegs.c -ljpeg -o make_jpegs && ./make_jpegs
 * rgb.jpg: 16 x 8, left half red, right half blue; gray.jpg: 8 x 8 of grey 200;
 * progressive.jpg: 16 x 16 like rgb.jpg, progressive; cmyk.jpg: 8 x 8 Adobe CMYK. */
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

static void write_jpeg(const char* file, const char* kind) {
    int width = 16, height = 8, components = 3;
    J_COLOR_SPACE space = JCS_RGB;
    if (strcmp(kind, "gray") == 0) {
        width = 8, components = 1, space = JCS_GRAYSCALE;
    } else if (strcmp(kind, "cmyk") == 0) {
        width = 8, components = 4, space = JCS_CMYK;
    } else if (strcmp(kind, "progressive") == 0) {
        height = 16;
    }
    struct jpeg_compress_struct info;
    struct jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    FILE* out = fopen(file, "wb");
    jpeg_stdio_dest(&info, out);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (components == 3) {
        info.comp_info[0].h_samp_factor = 1; /* no chroma subsampling: the halves stay sharp */
        info.comp_info[0].v_samp_factor = 1;
    }
    if (strcmp(kind, "progressive") == 0) {
        jpeg_simple_progression(&info);
    }
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    unsigned char row[64];
    while (info.next_scanline < (unsigned)height) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = row + x * components;
            if (components == 3) {
                const int left = x < width / 2;
                p[0] = left ? 255 : 0, p[1] = 0, p[2] = left ? 0 : 255;
            } else if (components == 1) {
                p[0] = 200;
            } else {
                p[0] = 0, p[1] = 255, p[2] = 255, p[3] = 0;
            }
        }
        JSAMPROW r = row;
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    fclose(out);
    jpeg_destroy_compress(&info);
}

int main(void) {
    write_jpeg("rgb.jpg", "rgb");
    write_jpeg("gray.jpg", "gray");
    write_jpeg("progressive.jpg", "progressive");
    write_jpeg("cmyk.jpg", "cmyk");
    return 0;
}
