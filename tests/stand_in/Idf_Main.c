/* What starts an ESP-IDF application, on the host: app_main, then the
   test's requests. */
#include "Stand_In_Idf.h"

void app_main(void);

int main(void)
{
    app_main();
    return serveStandardInput();
}
