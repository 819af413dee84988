/*
 * Starts the mail server process and returns mailServerMain()'s result as exit code.
 */
#include "mail/mailserver.h"

int main(int argc, char **argv)
{
    return mailServerMain(argc, argv);
}
