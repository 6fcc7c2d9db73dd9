// 表示する文字列を用意します
#include <stdio.h>

int main(void)
{
    /* 挨拶を表示 */
    const char *greeting = "こんにちは、世界";
    const char *label = "表示";   // 「表」の二バイト目は 0x5C
    printf("%s: %s\n", label, greeting);
    return 0;
}
