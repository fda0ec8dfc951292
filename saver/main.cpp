// The process entry: the forms run time starts the program in Main.
#include "forms/forms.h"
#include "saver/ekran_koru_yordam.h"
#include "viewer/constants.h"

int main(int argc, char** argv) {
    forms::App::Title = kApplicationTitle;
    return forms::Run(argc, argv, &EkranKoruYordam::Main);
}
