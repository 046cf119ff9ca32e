#pragma once

#include <QStringList>
#include <vector>

// One bad field of the settings dialog, the rest of the input good: the
// rejections that the window-free check and the dialog must both give.
struct ConfigInputRejection
{
    const char *what;
    const char *field; // objectName of the bad field, also the one focused
    const char *text;  // what the field holds
    bool inTest;
    const char *message;     // the error
    QStringList shownBefore; // plain messages shown by the check before it
};

inline const std::vector<ConfigInputRejection> &ConfigInputRejections()
{
    static const std::vector<ConfigInputRejection> cases = {
        {"port 0", "edPort", "0", true, "端口号非法", {}},
        {"port 65535", "edPort", "65535", true, "端口号非法", {}},
        {"port abc", "edPort", "abc", true, "端口号非法", {}},
        {"empty number", "leMyName", "  ", true, "我的编号不能为空", {}},
        {"blank inside", "leMyName", "12 3", false, "我的编号包含了非法字符，只允许ASCII字符", {"3:12 3"}},
        {"non-ASCII", "leMyName", "1号", false, "我的编号包含了非法字符，只允许ASCII字符", {"2:1号"}},
        {"4 on a test machine", "leMyName", "1234", true, "我的编号太长，测试用机最多允许3个ASCII字符", {}},
        {"5 otherwise", "leMyName", "12345", false, "我的编号太长，最多允许4个ASCII字符", {}},
        {"missing upload folder", "edUploadBaseDir", "/no/such/folder", true, "上传文件根目录不存在", {}},
        {"empty upload folder", "edUploadBaseDir", " ", true, "上传文件根目录不存在", {}},
        {"empty relay root", "edReportAndCmdRootDir", "  ", true, "创建报告及命令中转目录失败", {}},
    };
    return cases;
}
