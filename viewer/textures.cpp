// The panorama texture: the picture that fits the largest texture size goes
// through a bitmap file into BGR rows and is uploaded as the one texture of
// the program, bound for the rest of the process.
#include <GL/gl.h>
#include <GL/glext.h>

#include "forms/files.h"
#include "forms/picture.h"
#include "forms/runtime.h"
#include "viewer/form1.h"
#include "viewer/texture_bitmap.h"

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

int16_t TForm1::LoadGLTextures() {
    using forms::Skip;
    int16_t result = forms::False;
    GLint maxTextureSize = 0;
    int16_t fileNumber = 0;
    TextureBitmap bitmap;

    Skip([&] { glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize); });
    Skip([&] { fileNumber = forms::FreeFile(); });
    // Leftovers of an earlier run; on a clean machine both fail.
    Skip([&] { forms::Kill(kTextureTempFile); });
    Skip([&] { forms::RmDir(kTextureTempDirectory); });
    Skip([&] { forms::MkDir(kTextureTempDirectory); });
    // The notice is shown even when the save fails.
    if (maxTextureSize == 1024) {
        Skip([&] { forms::SavePicture(Foto_Kucuk.GetPicture(), kTextureTempFile); });
        Skip([&] { Foto_Dusuk_Mesaj.SetVisible(true); });
    } else {
        Skip([&] { forms::SavePicture(Foto_Buyuk.GetPicture(), kTextureTempFile); });
        Skip([&] { Foto_Orta_Mesaj.SetVisible(true); });
    }
    Skip([&] { bitmap = ReadTextureBitmap(fileNumber, kTextureTempFile); });

    Skip([&] {
        view.textureNames.assign(2, 0);
        GLuint name = 0;
        glGenTextures(1, &name);
        view.textureNames[0] = static_cast<int32_t>(name);
    });
    Skip([&] { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(view.textureNames.at(0))); });
    Skip([&] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR); });
    Skip([&] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); });
    Skip([&] {
        // The rows are filled out to 4 bytes, OpenGL's initial unpack
        // alignment; the size is 0 x 0 (no image) unless the buffer holds
        // every byte the upload reads.
        const GLsizei width = bitmap.UploadWidth(), height = bitmap.UploadHeight();
        glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE,
                     width > 0 ? bitmap.pixels.data() : nullptr);
    });
    result = forms::True;

    Skip([&] { forms::Kill(kTextureTempFile); });
    Skip([&] { forms::RmDir(kTextureTempDirectory); });
    bitmap.FreePixels();
    return result;
}
