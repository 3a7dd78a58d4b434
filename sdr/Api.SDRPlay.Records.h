#pragma once
// The SDRplay API v3 records and entry points, declared by us with only the fields
// the engine reads or writes. The vendor's own header is closed and its layout is
// not ours to copy, so these records are NOT layout-compatible with the vendor's
// library: they are the contract between the engine and the stand-in library of
// the tests. Handing them to the vendor's code is only sound in a build whose copy
// of this header matches the installed library (see QH_SDRPLAY_API).
//
// Plain C declarations without Qt, so the stand-in library compiles from this file
// alone.

extern "C" {

// The API's error code: 0 is success.
typedef int sdrplay_api_ErrT;
// A selected device, as the API hands it out.
typedef void* sdrplay_api_DeviceHandleT;

struct sdrplay_api_DeviceT
{
    // Serial number text, zero-padded, not necessarily terminated.
    char SerNo[64];
    // Hardware version: 1 RSP1, 2 RSP2, 3 RSPduo, 4 RSPdx, 6 RSP1B, 7 RSPdx-R2, 255 RSP1A.
    unsigned char hwVer;
    // 1 tuner A, 2 tuner B.
    int tuner;
    // 1 single tuner.
    int rspDuoMode;
    sdrplay_api_DeviceHandleT dev;
};

struct sdrplay_api_FsFreqT
{
    double fsHz;
};

struct sdrplay_api_RspDxParamsT
{
    // 0 antenna A, 1 antenna B, 2 antenna C.
    int antennaSel;
    unsigned char biasTEnable;
};

struct sdrplay_api_DevParamsT
{
    double ppm;
    sdrplay_api_FsFreqT fsFreq;
    sdrplay_api_RspDxParamsT rspDxParams;
};

struct sdrplay_api_RfFreqT
{
    double rfHz;
};

// The LNA state and the IF gain reduction the gain set-up writes.
struct sdrplay_api_GainT
{
    unsigned char lnaState;
    int gainReductionDb;
};

struct sdrplay_api_TunerParamsT
{
    // IF bandwidth in kHz (200, 300, 600, 1536, 5000, 8000).
    int bwType;
    // 0 zero IF.
    int ifType;
    int loMode;
    sdrplay_api_RfFreqT rfFreq;
    sdrplay_api_GainT gain;
};

struct sdrplay_api_DcOffsetT
{
    unsigned char DCenable;
    unsigned char IQenable;
};

struct sdrplay_api_DecimationT
{
    unsigned char enable;
    unsigned char decimationFactor;
};

struct sdrplay_api_AgcT
{
    // 0 off, 2 on (the engine's only AGC mode).
    int enable;
    int setPoint_dBfs;
};

struct sdrplay_api_ControlParamsT
{
    sdrplay_api_DcOffsetT dcOffset;
    sdrplay_api_DecimationT decimation;
    sdrplay_api_AgcT agc;
};

struct sdrplay_api_Rsp1aTunerParamsT
{
    unsigned char biasTEnable;
};

struct sdrplay_api_Rsp2TunerParamsT
{
    unsigned char biasTEnable;
    // 5 antenna A, 6 antenna B.
    int antennaSel;
    // 1 the AM (Hi-Z) port.
    int amPortSel;
};

struct sdrplay_api_RspDuoTunerParamsT
{
    unsigned char biasTEnable;
    int tuner1AmPortSel;
};

struct sdrplay_api_RxChannelParamsT
{
    sdrplay_api_TunerParamsT tunerParams;
    sdrplay_api_ControlParamsT ctrlParams;
    sdrplay_api_Rsp1aTunerParamsT rsp1aTunerParams;
    sdrplay_api_Rsp2TunerParamsT rsp2TunerParams;
    sdrplay_api_RspDuoTunerParamsT rspDuoTunerParams;
};

struct sdrplay_api_DeviceParamsT
{
    sdrplay_api_DevParamsT* devParams;
    sdrplay_api_RxChannelParamsT* rxChannelA;
    sdrplay_api_RxChannelParamsT* rxChannelB;
};

struct sdrplay_api_StreamCbParamsT
{
    unsigned int firstSampleNum;
};

struct sdrplay_api_GainCbParamT
{
    double currGain;
};

struct sdrplay_api_PowerOverloadCbParamT
{
    // 0 overload detected, 1 overload corrected.
    int powerOverloadChangeType;
};

union sdrplay_api_EventParamsT
{
    sdrplay_api_GainCbParamT gainParams;
    sdrplay_api_PowerOverloadCbParamT powerOverloadParams;
};

struct sdrplay_api_ErrorInfoT
{
    char message[256];
};

typedef void (*sdrplay_api_StreamCallback_t)(short* xi, short* xq, sdrplay_api_StreamCbParamsT* params,
                                             unsigned int numSamples, unsigned int reset, void* cbContext);
// AEventId: 0 gain change, 1 power overload change; ATuner as in sdrplay_api_DeviceT.
typedef void (*sdrplay_api_EventCallback_t)(int eventId, int tuner, sdrplay_api_EventParamsT* params,
                                            void* cbContext);

struct sdrplay_api_CallbackFnsT
{
    sdrplay_api_StreamCallback_t StreamACbFn;
    sdrplay_api_StreamCallback_t StreamBCbFn;
    sdrplay_api_EventCallback_t EventCbFn;
};

sdrplay_api_ErrT sdrplay_api_Open(void);
sdrplay_api_ErrT sdrplay_api_Close(void);
sdrplay_api_ErrT sdrplay_api_ApiVersion(float* apiVer);
sdrplay_api_ErrT sdrplay_api_LockDeviceApi(void);
sdrplay_api_ErrT sdrplay_api_UnlockDeviceApi(void);
sdrplay_api_ErrT sdrplay_api_GetDevices(sdrplay_api_DeviceT* devices, unsigned int* numDevs, unsigned int maxDevs);
sdrplay_api_ErrT sdrplay_api_SelectDevice(sdrplay_api_DeviceT* device);
sdrplay_api_ErrT sdrplay_api_ReleaseDevice(sdrplay_api_DeviceT* device);
const char* sdrplay_api_GetErrorString(sdrplay_api_ErrT err);
sdrplay_api_ErrorInfoT* sdrplay_api_GetLastError(sdrplay_api_DeviceT* device);
sdrplay_api_ErrT sdrplay_api_DebugEnable(sdrplay_api_DeviceHandleT dev, int enable);
sdrplay_api_ErrT sdrplay_api_GetDeviceParams(sdrplay_api_DeviceHandleT dev, sdrplay_api_DeviceParamsT** deviceParams);
sdrplay_api_ErrT sdrplay_api_Init(sdrplay_api_DeviceHandleT dev, sdrplay_api_CallbackFnsT* callbackFns,
                                  void* cbContext);
sdrplay_api_ErrT sdrplay_api_Uninit(sdrplay_api_DeviceHandleT dev);
sdrplay_api_ErrT sdrplay_api_Update(sdrplay_api_DeviceHandleT dev, int tuner, int reasonForUpdate,
                                    int reasonForUpdateExt1);
}
