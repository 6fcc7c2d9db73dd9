// EUC-JP で書いた例です
#include <stdio.h>

int main(void)
{
    /* 挨拶を表示 */
    const char *greeting = "こんにちは、世界";
    const char *label = "表示";   // EUC-JP の文字に 0x5C のバイトはない
    printf("%s: %s\n", label, greeting);
    return 0;
}
