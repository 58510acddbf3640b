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
        <source>The bitstream file cannot be read: %1</source>
        <translation>无法读取位流文件：%1</translation>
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
        <source>its contents cannot be read</source>
        <translation>其内容无法读取</translation>
    </message>
    <message>
        <source>it cannot be written</source>
        <translation>该文件无法写入</translation>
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
