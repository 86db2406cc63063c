// AutoTestLib.cpp - the automation state channel.
#include "../stdafx.h"
#include "AutoTestLib.h"
#include "../module/Text.h"

// Publishes named state values of a program as fixed-size messages on a message queue, for a test
// reader to pick up. Initialize must succeed first: it checks the registry switch for the program
// and opens the queue for writing. Both WriteStateVar forms then fill a message and pass it to
// Send, and Deinitialize closes the queue. The typedef stops the build if the message is not 228
// bytes, as its array size would be -1.
typedef char StateVarMessageIs228Bytes[sizeof(StateVarMessage) == 228 ? 1 : -1];

DWORD g_dwAutoTestEnable = 0;
HANDLE g_hAutoTestQueue = NULL;
BOOL g_bAutoTestInitialized = FALSE;

// Returns TRUE only with the queue open. A missing key, a missing value or a value of 0 leaves
// automation off.
BOOL AutoTestLib::Initialize(LPCWSTR pszAppName)
{
    WCHAR szKey[MAX_PATH + 1];
    HKEY hKey = NULL;
    DWORD dwType = 0;
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);

    // A repeated call must not open a second queue and lose the first handle.
    if (g_bAutoTestInitialized)
        return TRUE;
    if (pszAppName == NULL || pszAppName[0] == 0) {
        NKDbgPrintfW(TEXT("[AutoTestLib] Fails : Empty App Name\n"));
        return FALSE;
    }
    NKDbgPrintfW(TEXT("[AutoTestLib] Inittialize called by %s\n"), pszAppName);

    CopyText(szKey, ARRAY_COUNT(szKey), TEXT("\\Software\\Norva\\UnitTester\\"));
    // A name that does not fit into the key path names no key.
    if (!AppendText(szKey, ARRAY_COUNT(szKey), pszAppName) ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, szKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) {
        NKDbgPrintfW(TEXT("[AutoTestLib] %s auto test disabled from registry\n"), pszAppName);
        return FALSE;
    }
    if (RegQueryValueExW(hKey, TEXT("AutoTestEnable"), NULL, &dwType, (LPBYTE)&dwValue, &cbValue) !=
        ERROR_SUCCESS) {
        RegCloseKey(hKey);
        return FALSE;
    }
    g_dwAutoTestEnable = dwValue;
    if (RegCloseKey(hKey) != ERROR_SUCCESS)
        return FALSE;
    if (dwValue == 0) {
        NKDbgPrintfW(TEXT("[AutoTestLib] Fails : RegValue [AutoTestEnable]=0 %s\n"), pszAppName);
        return FALSE;
    }

    MSGQUEUEOPTIONS options;
    ZeroMemory(&options, sizeof(options));
    options.dwSize = sizeof(options);
    // Lets the queue be used for writing even when no reader has it open.
    options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    options.dwMaxMessages = 0;
    options.cbMaxMessage = AUTOTEST_MAX_MESSAGE;
    options.bReadAccess = FALSE;
    g_hAutoTestQueue = CreateMsgQueue(AUTOTEST_QUEUE_NAME, &options);
    if (g_hAutoTestQueue == NULL)
        return FALSE;
    // Set last, so a failed attempt can be repeated.
    g_bAutoTestInitialized = TRUE;
    return TRUE;
}

// The timeout of 0 means that a full queue fails at once instead of holding up the program.
BOOL AutoTestLib::Send(StateVarMessage *pMessage)
{
    return WriteMsgQueue(g_hAutoTestQueue, pMessage, sizeof(*pMessage), 0, 0);
}

BOOL AutoTestLib::WriteStateVar(LPCWSTR pszName, int nValue)
{
    StateVarMessage message;

    if (g_hAutoTestQueue == NULL)
        return FALSE;
    // Clears the value field that this form does not use, so no leftover stack bytes are sent.
    ZeroMemory(&message, sizeof(message));
    CopyText(message.szVarName, ARRAY_COUNT(message.szVarName), pszName);
    message.dwVarType = STATEVAR_TYPE_INT;
    message.nVarValue = nValue;
    NKDbgPrintfW(TEXT("[AutoTestLib] WriteStateVar %s = %d\n"), message.szVarName, nValue);
    return Send(&message);
}

BOOL AutoTestLib::WriteStateVar(LPCWSTR pszName, LPCWSTR pszValue)
{
    StateVarMessage message;

    if (g_hAutoTestQueue == NULL)
        return FALSE;
    ZeroMemory(&message, sizeof(message));
    CopyText(message.szVarName, ARRAY_COUNT(message.szVarName), pszName);
    // The type tells the reader which value field is filled, here szVarValue and not nVarValue.
    message.dwVarType = STATEVAR_TYPE_TEXT;
    CopyText(message.szVarValue, ARRAY_COUNT(message.szVarValue), pszValue);
    NKDbgPrintfW(TEXT("[AutoTestLib] WriteStateVar %s = %s\n"), message.szVarName, message.szVarValue);
    return Send(&message);
}

// Returns TRUE when no queue was open. Clearing the handle makes later WriteStateVar calls return
// FALSE, and clearing the flag lets Initialize open the queue again.
BOOL AutoTestLib::Deinitialize()
{
    BOOL bResult = TRUE;

    if (g_hAutoTestQueue != NULL) {
        bResult = CloseMsgQueue(g_hAutoTestQueue);
        g_hAutoTestQueue = NULL;
    }
    g_bAutoTestInitialized = FALSE;
    NKDbgPrintfW(TEXT("[AutoTestLib] Deinitialize\n"));
    return bResult;
}
