<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>MainWindow</name>
    <message>
        <source>By Reading Back</source>
        <translation>回读校验</translation>
    </message>
    <message>
        <source>By Status Code</source>
        <translation>状态码校验</translation>
    </message>
    <message>
        <source>Quarn FPGA Pellmark Manager </source>
        <translation>Quarn FPGA Pellmark 管理器 </translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Show Interface</source>
        <translation>接口示意图</translation>
    </message>
    <message>
        <source>  Configuration  </source>
        <translation>  配置  </translation>
    </message>
    <message>
        <source>  Firmware Update    </source>
        <translation>  固件升级    </translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Key &amp;&amp; File:</source>
        <translation>密钥与文件：</translation>
    </message>
    <message>
        <source>Programming File:</source>
        <translation>编程文件：</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Keys:</source>
        <translation>密钥：</translation>
    </message>
    <message>
        <source>Vcc Output Setting: </source>
        <translation>电源输出设置： </translation>
    </message>
    <message>
        <source>Vcc1 Value: </source>
        <translation>Vcc1 电压： </translation>
    </message>
    <message>
        <source>Vcc2 Value: </source>
        <translation>Vcc2 电压： </translation>
    </message>
    <message>
        <source>  Show Interface Diagram.</source>
        <translation>  查看接口示意图</translation>
    </message>
    <message>
        <source>Others: </source>
        <translation>其他： </translation>
    </message>
    <message>
        <source>Verification: </source>
        <translation>校验方式： </translation>
    </message>
    <message>
        <source>Max. programming: </source>
        <translation>最大编程次数： </translation>
    </message>
    <message>
        <source>(0 for no limits, blank for no changes)</source>
        <translation>（0 表示不限次数，留空表示不修改）</translation>
    </message>
    <message>
        <source>Clear programming times</source>
        <translation>清除已编程次数</translation>
    </message>
    <message>
        <source>Retry Times if failed: </source>
        <translation>失败重试次数： </translation>
    </message>
    <message>
        <source>Delay (?) second(s) after programmed: </source>
        <translation>编程完成后延时（秒）： </translation>
    </message>
    <message>
        <source>Config P.K.</source>
        <translation>配置 Pellmark</translation>
    </message>
    <message>
        <source>Factory reset</source>
        <translation>恢复出厂设置</translation>
    </message>
    <message>
        <source>Firmware File</source>
        <translation>固件文件</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>选择...</translation>
    </message>
    <message>
        <source> * Update after restart</source>
        <translation> * 重启后完成升级</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>Select .FS file</source>
        <translation>选择 .FS 文件</translation>
    </message>
    <message>
        <source>Select firmware file</source>
        <translation>选择固件文件</translation>
    </message>
    <message>
        <source>Whole bits are 0/1, continue?</source>
        <translation>密钥各位全为 0 或全为 1，是否继续？</translation>
    </message>
    <message>
        <source>Not found bitStream(.fs) file</source>
        <translation>未找到位流文件 (.fs)</translation>
    </message>
    <message>
        <source>Unknown FPGA bitStream(.fs) file Selected, continue?</source>
        <translation>所选位流文件 (.fs) 的 FPGA 器件未知，是否继续？</translation>
    </message>
    <message>
        <source>Firmware file not found</source>
        <translation>未找到固件文件</translation>
    </message>
    <message>
        <source>The firmware file %1 cannot be sent: %2</source>
        <translation>无法发送固件文件 %1：%2</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>文件为空</translation>
    </message>
    <message>
        <source>The bitstream file cannot be read: %1</source>
        <translation>无法读取位流文件：%1</translation>
    </message>
    <message>
        <source>The bitstream file %1 cannot be sent: %2</source>
        <translation>无法发送位流文件 %1：%2</translation>
    </message>
    <message>
        <source>This is not a key: a key is 32 hexadecimal digits (0-9, A-F), with or without &quot;0x&quot;. Fewer digits replace as many at the cursor.</source>
        <translation>这不是密钥：密钥是 32 位十六进制数字（0-9、A-F），可带或不带“0x”。少于 32 位的数字会替换光标处同样多的数字。</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>The key must be 32 hexadecimal digits (0-9, A-F). Correct it, then press Config P.K. again.</source>
        <translation>密钥必须是 32 位十六进制数字（0-9、A-F）。请改正后再按“配置 Pellmark”。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a number of programmings: enter a whole number from 0 to 99999999, digits only, or leave the field blank.</source>
        <translation>“%1”不是有效的编程次数：请输入 0 到 99999999 之间的整数（只能包含数字），或留空。</translation>
    </message>
    <message>
        <source>Done. </source>
        <translation>完成 </translation>
    </message>
    <message>
        <source>Finished, Please reboot Pellmark. </source>
        <translation>已完成，请重启 Pellmark。 </translation>
    </message>
    <message>
        <source>Error Found      </source>
        <translation>发现错误      </translation>
    </message>
    <message>
        <source>The settings could not be saved in %1: %2</source>
        <translation>无法将设置保存到 %1：%2</translation>
    </message>
    <message>
        <source>The settings in %1 cannot be read: %2</source>
        <translation>无法读取 %1 中的设置：%2</translation>
    </message>
    <message>
        <source>another program holds its lock</source>
        <translation>另一个程序正持有它的锁</translation>
    </message>
    <message>
        <source>no absolute folder for it is set (HOME or XDG_CONFIG_HOME)</source>
        <translation>未设置存放它的绝对路径文件夹（HOME 或 XDG_CONFIG_HOME）</translation>
    </message>
    <message>
        <source>it would be larger than 4 MB</source>
        <translation>保存后它将超过 4 MB</translation>
    </message>
    <message>
        <source>it cannot be written</source>
        <translation>该文件无法写入</translation>
    </message>
    <message>
        <source>the file is too large (%1 bytes; at most %2 can be read)</source>
        <translation>文件过大（%1 字节；最多可读取 %2 字节）</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation>它是文件夹，不是文件</translation>
    </message>
    <message>
        <source>it is not a regular file (a pipe, socket or device)</source>
        <translation>它不是普通文件（而是管道、套接字或设备）</translation>
    </message>
    <message>
        <source>Cannot open "%1": %2</source>
        <translation>无法打开“%1”：%2</translation>
    </message>
    <message>
        <source>Cannot read "%1": %2</source>
        <translation>无法读取“%1”：%2</translation>
    </message>
    <message>
        <source>The bitstream file is too large</source>
        <translation>位流文件过大</translation>
    </message>
    <message>
        <source>a line is too long</source>
        <translation>某一行过长</translation>
    </message>
    <message>
        <source>line %1 is not valid %2 text</source>
        <translation>第 %1 行不是有效的 %2 文本</translation>
    </message>
    <message>
        <source>Line %1 of the bitstream file "%2" is not a binary data line (%3)</source>
        <translation>位流文件“%2”的第 %1 行不是二进制数据行（%3）</translation>
    </message>
    <message>
        <source>The bitstream file "%1" has only %2 data line(s); its %3 belongs in %4</source>
        <translation>位流文件“%1”只有 %2 个数据行；其%3应在%4</translation>
    </message>
    <message>
        <source>The %1 in data line %2 of the bitstream file "%3" is not a binary number (%4)</source>
        <translation>位流文件“%3”数据行 %2 中的%1不是二进制数（%4）</translation>
    </message>
    <message>
        <source>encryption marker</source>
        <translation>加密标记</translation>
    </message>
    <message>
        <source>data line 2</source>
        <translation>数据行 2</translation>
    </message>
    <message>
        <source>data line 3</source>
        <translation>数据行 3</translation>
    </message>
    <message>
        <source>the fifth data line from the end</source>
        <translation>倒数第五个数据行</translation>
    </message>
    <message>
        <source>id code</source>
        <translation>ID 码</translation>
    </message>
    <message>
        <source>user code</source>
        <translation>用户码</translation>
    </message>
    <message>
        <source>checksum</source>
        <translation>校验和</translation>
    </message>
    <message>
        <source>binary</source>
        <translation>二进制</translation>
    </message>
    <message>
        <source>decimal</source>
        <translation>十进制</translation>
    </message>
    <message>
        <source>hexadecimal</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <source>%1: empty text is not a %2 number</source>
        <translation>%1：空文本不是%2数</translation>
    </message>
    <message>
        <source>%1: character %2 at position %3 is not a %4 digit</source>
        <translation>%1：位置 %3 处的字符 %2 不是%4数字</translation>
    </message>
    <message>
        <source>it is a link that leads to no file</source>
        <translation>它是一个不指向任何文件的链接</translation>
    </message>
    <message>
        <source>the file does not hold a key</source>
        <translation>该文件不含密钥</translation>
    </message>
    <message>
        <source>its file system cannot keep it readable by its owner only</source>
        <translation>其文件系统无法使其仅对所有者可读</translation>
    </message>
    <message>
        <source>The per-user master key %1 cannot be read or created: %2.</source>
        <translation>无法读取或创建当前用户的主密钥 %1：%2。</translation>
    </message>
    <message>
        <source>The key could not be protected for this user.</source>
        <translation>无法为当前用户保护该密钥。</translation>
    </message>
    <message>
        <source>The settings are neither read nor saved: %1</source>
        <translation>设置既不读取也不保存：%1</translation>
    </message>
    <message>
        <source>its line %1 (key %2) would not read the same after a save; mend or remove that line</source>
        <translation>其第 %1 行（键 %2）保存后将无法按原样读取；请修改或删除该行</translation>
    </message>
    <message>
        <source>its key %1 would not read the same after a save</source>
        <translation>其键 %1 保存后将无法按原样读取</translation>
    </message>
    <message>
        <source>The settings in %1 are neither read nor saved: %2</source>
        <translation>%1 中的设置既不读取也不保存：%2</translation>
    </message>
    <message>
        <source>it is larger than 4 MB</source>
        <translation>它大于 4 MB</translation>
    </message>
    <message>
        <source>its lock file is not a regular file (a folder, link, pipe or device)</source>
        <translation>其锁文件不是普通文件（而是文件夹、链接、管道或设备）</translation>
    </message>
    <message>
        <source>Neither the settings nor the key can be saved in %1: %2</source>
        <translation>设置和密钥都无法保存到 %1：%2</translation>
    </message>
</context>
<context>
    <name>AboutDlg</name>
    <message>
        <source>Pellmark Manager</source>
        <translation>Pellmark 管理器</translation>
    </message>
</context>
</TS>
