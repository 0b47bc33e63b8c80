// The IMFTransform contract of the decoder, on Wine's real Media Foundation
// types and samples with the stand-in library: what each call answers in
// each state, test-only sets, the types it offers, and its stream limits.
#include <gtest/gtest.h>

#include <mferror.h>

#include <functional>
#include <string>

#include "MftTestSupport.h"
#include "ZeltUids.h"

namespace {

// How far Answers takes a new transform before it makes a row's call: no types, the input type, or
// the input type and then the output type. The order is fixed, because an output type is refused
// while there is no input type.
enum class State { Fresh, InputSet, BothSet };

// The call gets a transform made for its row alone, so it may change that transform as it likes.
// The result is compared for equality, so another failure code does not pass for the expected one.
struct ContractRow {
  const char *pszName;
  State state;
  std::function<HRESULT(IMFTransform *)> call;
  HRESULT hrExpected;
};
// GoogleTest finds this overload by the argument's type and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ContractRow &row, std::ostream *pos) { *pos << row.pszName; }

// The zeroed buffers carry no sample. cBuffers may be at most 2, the size of the array. The rows
// that call this expect a failure, so only the result is returned.
HRESULT Output(IMFTransform *pMft, DWORD cBuffers = 1) {
  MFT_OUTPUT_DATA_BUFFER outputs[2] = {};
  DWORD dwStatus = 0;
  return pMft->ProcessOutput(0, cBuffers, outputs, &dwStatus);
}

// Times are in units of 100 ns, so the sample starts at 0 and lasts 400000 units, 40 ms. The
// temporary sample lives until ProcessInput returns; after that only a reference of the
// transform's own could keep it.
HRESULT Input(IMFTransform *pMft) {
  return pMft->ProcessInput(0, InputSample(Bytes(640, 0xFF), 0, 400000).Get(), 0);
}

// The major type and the subtype name the vendor's audio and a channel count is given, so the
// refusal is not about these.
ComPtr<IMFMediaType> WithoutRate() {
  ComPtr<IMFMediaType> pType;
  MFCreateMediaType(pType.GetAddressOf());
  pType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  pType->SetGUID(MF_MT_SUBTYPE, MEDIASUBTYPE_VendorAudio);
  pType->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 1);
  return pType;
}

// Only the major type differs from the type the other rows set with success, so the row shows that
// a matching subtype alone is not enough.
ComPtr<IMFMediaType> VideoOfVendorSubtype() {
  ComPtr<IMFMediaType> pType = VendorMfType();
  pType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  return pType;
}

// Taking the method as a pointer lets one helper ask for input and output types alike. The calling
// convention is part of the pointer's type and must match the interface's. A type that is handed
// out is released on return.
HRESULT GetType(HRESULT (STDMETHODCALLTYPE IMFTransform::*pfn)(DWORD, DWORD, IMFMediaType **),
                IMFTransform *pMft, DWORD dwStream, DWORD dwIndex) {
  ComPtr<IMFMediaType> pType;
  return (pMft->*pfn)(dwStream, dwIndex, pType.GetAddressOf());
}

HRESULT CurrentType(HRESULT (STDMETHODCALLTYPE IMFTransform::*pfn)(DWORD, IMFMediaType **),
                    IMFTransform *pMft) {
  ComPtr<IMFMediaType> pType;
  return (pMft->*pfn)(0, pType.GetAddressOf());
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores.
const ContractRow kRows[] = {
    {"OutputTypesNeedAnInputType", State::Fresh,
     [](IMFTransform *p) { return GetType(&IMFTransform::GetOutputAvailableType, p, 0, 0); },
     MF_E_TRANSFORM_TYPE_NOT_SET},
    {"OutputTypeNeedsAnInputType", State::Fresh,
     [](IMFTransform *p) { return p->SetOutputType(0, PcmMfType().Get(), 0); },
     MF_E_TRANSFORM_TYPE_NOT_SET},
    {"InputBeforeTypes", State::Fresh, Input, MF_E_TRANSFORM_TYPE_NOT_SET},
    {"OutputBeforeTypes", State::Fresh, [](IMFTransform *p) { return Output(p); },
     MF_E_TRANSFORM_TYPE_NOT_SET},
    {"CurrentInputTypeBeforeOne", State::Fresh,
     [](IMFTransform *p) { return CurrentType(&IMFTransform::GetInputCurrentType, p); },
     MF_E_TRANSFORM_TYPE_NOT_SET},
    {"InputStatusBeforeTypes", State::Fresh,
     [](IMFTransform *p) {
       DWORD dw = 0;
       return p->GetInputStatus(0, &dw);
     },
     MF_E_TRANSFORM_TYPE_NOT_SET},
    {"PcmIsNoInputType", State::Fresh,
     [](IMFTransform *p) { return p->SetInputType(0, PcmMfType().Get(), 0); },
     MF_E_INVALIDMEDIATYPE},
    {"VideoIsNoInputType", State::Fresh,
     [](IMFTransform *p) { return p->SetInputType(0, VideoOfVendorSubtype().Get(), 0); },
     MF_E_INVALIDMEDIATYPE},
    {"InputTypeWithoutRate", State::Fresh,
     [](IMFTransform *p) { return p->SetInputType(0, WithoutRate().Get(), 0); },
     MF_E_INVALIDMEDIATYPE},
    {"WrongSubtypeTestedOnly", State::Fresh,
     [](IMFTransform *p) { return p->SetInputType(0, PcmMfType().Get(), MFT_SET_TYPE_TEST_ONLY); },
     MF_E_INVALIDMEDIATYPE},
    {"SecondInputStream", State::Fresh,
     [](IMFTransform *p) { return p->SetInputType(1, VendorMfType().Get(), 0); },
     MF_E_INVALIDSTREAMNUMBER},
    {"SecondOutputStreamInfo", State::Fresh,
     [](IMFTransform *p) {
       // Streams count from 0, so 1 names a second one, which this transform does not have.
       MFT_OUTPUT_STREAM_INFO info = {};
       return p->GetOutputStreamInfo(1, &info);
     },
     MF_E_INVALIDSTREAMNUMBER},
    {"OneInputTypeOnly", State::Fresh,
     [](IMFTransform *p) { return GetType(&IMFTransform::GetInputAvailableType, p, 0, 1); },
     MF_E_NO_MORE_TYPES},
    {"NoStreamIds", State::Fresh,
     [](IMFTransform *p) {
       DWORD in = 0, out = 0;
       return p->GetStreamIDs(1, &in, 1, &out);
     },
     E_NOTIMPL},
    {"NoStreamsToAdd", State::Fresh,
     [](IMFTransform *p) {
       // The id differs from 0, the stream in use, so the refusal cannot be put down to a
       // duplicate id.
       DWORD id = 1;
       return p->AddInputStreams(1, &id);
     },
     E_NOTIMPL},
    {"NoDirect3D", State::Fresh,
     [](IMFTransform *p) { return p->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, 0); }, E_NOTIMPL},
    {"EightBitOutput", State::InputSet,
     [](IMFTransform *p) { return p->SetOutputType(0, PcmMfType(16000, 1, 8).Get(), 0); },
     MF_E_INVALIDMEDIATYPE},
    {"OutputAtAnotherRate", State::InputSet,
     [](IMFTransform *p) { return p->SetOutputType(0, PcmMfType(44100).Get(), 0); },
     MF_E_INVALIDMEDIATYPE},
    {"StereoOutputOfMono", State::InputSet,
     [](IMFTransform *p) { return p->SetOutputType(0, PcmMfType(16000, 2).Get(), 0); },
     MF_E_INVALIDMEDIATYPE},
    {"InputWithoutOutputType", State::InputSet, Input, MF_E_TRANSFORM_TYPE_NOT_SET},
    {"OneOutputTypeOnly", State::InputSet,
     [](IMFTransform *p) { return GetType(&IMFTransform::GetOutputAvailableType, p, 0, 1); },
     MF_E_NO_MORE_TYPES},
    {"OutputBeforeInput", State::BothSet, [](IMFTransform *p) { return Output(p); },
     MF_E_TRANSFORM_NEED_MORE_INPUT},
    {"TwoOutputBuffers", State::BothSet, [](IMFTransform *p) { return Output(p, 2); },
     E_INVALIDARG},
    {"DrainWithNothingIn", State::BothSet,
     [](IMFTransform *p) {
       // Nothing was taken in, so the drain has nothing to push out and the next output call asks
       // for input as usual.
       p->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
       return Output(p);
     },
     MF_E_TRANSFORM_NEED_MORE_INPUT},
    {"SecondInputBeforeOutput", State::BothSet,
     [](IMFTransform *p) {
       // The output of the first sample is not fetched, so it still waits inside and the second
       // sample is turned away.
       Input(p);
       return Input(p);
     },
     MF_E_NOTACCEPTING},
    {"TypeChangeWithOutputWaiting", State::BothSet,
     [](IMFTransform *p) {
       // Even the type already set is refused here: what counts is the waiting output, not whether
       // the new type differs.
       Input(p);
       return p->SetInputType(0, VendorMfType().Get(), 0);
     },
     MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING},
};

// Members are destroyed in reverse order, so Media Foundation shuts down before COM. The transform
// is local to the test body and is gone before either.
class MftContractTest : public ::testing::TestWithParam<ContractRow> {
protected:
  CComScope m_com{COINIT_MULTITHREADED};
  CMfScope m_mf;
};

TEST_P(MftContractTest, Answers) {
  const ContractRow &row = GetParam();
  ComPtr<IMFTransform> pMft = NewMft();
  ASSERT_TRUE(pMft);
  // Covers BothSet too, which needs the input type first. The assertions end the row when the
  // setup fails, so a setup error is not taken for the answer of the call.
  if (row.state != State::Fresh) {
    ASSERT_EQ(pMft->SetInputType(0, VendorMfType().Get(), 0), S_OK);
  }
  if (row.state == State::BothSet) {
    ASSERT_EQ(pMft->SetOutputType(0, PcmMfType().Get(), 0), S_OK);
  }
  EXPECT_EQ(row.call(pMft.Get()), row.hrExpected);
}

INSTANTIATE_TEST_SUITE_P(Calls, MftContractTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ContractRow> &info) {
                           return std::string(info.param.pszName);
                         });

// m_pMft is declared last, so it is created after COM and Media Foundation are up and released
// before they go. It may be null, which each test checks first.
class MftTypesTest : public ::testing::Test {
protected:
  CComScope m_com{COINIT_MULTITHREADED};
  CMfScope m_mf;
  ComPtr<IMFTransform> m_pMft = NewMft();
};

// A test-only set answers as the set would and sets nothing.
TEST_F(MftTypesTest, TestOnlySetsChangeNothing) {
  ASSERT_TRUE(m_pMft);
  ComPtr<IMFMediaType> pType;
  EXPECT_EQ(m_pMft->SetInputType(0, VendorMfType().Get(), MFT_SET_TYPE_TEST_ONLY), S_OK);
  EXPECT_EQ(m_pMft->GetInputCurrentType(0, pType.GetAddressOf()), MF_E_TRANSFORM_TYPE_NOT_SET);
  // Set for real this time, since an output type can only be judged against a current input type.
  ASSERT_EQ(m_pMft->SetInputType(0, VendorMfType().Get(), 0), S_OK);
  EXPECT_EQ(m_pMft->SetOutputType(0, PcmMfType().Get(), MFT_SET_TYPE_TEST_ONLY), S_OK);
  // A rate other than the input's: the test-only flag skips the setting, not the check.
  EXPECT_EQ(m_pMft->SetOutputType(0, PcmMfType(8000).Get(), MFT_SET_TYPE_TEST_ONLY),
            MF_E_INVALIDMEDIATYPE);
  EXPECT_EQ(m_pMft->GetOutputCurrentType(0, pType.GetAddressOf()), MF_E_TRANSFORM_TYPE_NOT_SET);
}

struct FormatRow {
  DWORD nRate;
  WORD nChannels;
  WORD cbExtra;
};

// The base fixture is a plain Test, so the parameter comes in through WithParamInterface.
class MftOutputTypeTest : public MftTypesTest, public ::testing::WithParamInterface<FormatRow> {};

// The one output type is 16-bit PCM at the input's rate and channels with
// block alignment and byte rate to match; the client can set it whole, and
// the current input type keeps the format's extra bytes.
TEST_P(MftOutputTypeTest, IsTheInputsPcm) {
  const FormatRow &row = GetParam();
  ASSERT_TRUE(m_pMft);
  const Bytes block = VendorFormatBlock(row.nRate, row.nChannels, row.cbExtra);
  ASSERT_EQ(m_pMft->SetInputType(0, TypeOfFormat(block).Get(), 0), S_OK);
  ComPtr<IMFMediaType> pOut;
  ASSERT_EQ(m_pMft->GetOutputAvailableType(0, 0, pOut.GetAddressOf()), S_OK);
  // Starts as a value that is not PCM, so a missing subtype fails the check below; the default of
  // 0 does the same for the numbers.
  GUID subtype = GUID_NULL;
  pOut->GetGUID(MF_MT_SUBTYPE, &subtype);
  EXPECT_TRUE(IsEqualGUID(subtype, MFAudioFormat_PCM));
  EXPECT_EQ(MFGetAttributeUINT32(pOut.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND, 0), row.nRate);
  EXPECT_EQ(MFGetAttributeUINT32(pOut.Get(), MF_MT_AUDIO_NUM_CHANNELS, 0), row.nChannels);
  EXPECT_EQ(MFGetAttributeUINT32(pOut.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE, 0), 16u);
  // For 8000 Hz stereo a block is 2 * 2 = 4 bytes and a second is 4 * 8000 = 32000 bytes.
  EXPECT_EQ(MFGetAttributeUINT32(pOut.Get(), MF_MT_AUDIO_BLOCK_ALIGNMENT, 0), 2u * row.nChannels);
  EXPECT_EQ(MFGetAttributeUINT32(pOut.Get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0),
            2u * row.nChannels * row.nRate);
  EXPECT_EQ(m_pMft->SetOutputType(0, pOut.Get(), 0), S_OK);
  ComPtr<IMFMediaType> pIn;
  ASSERT_EQ(m_pMft->GetInputCurrentType(0, pIn.GetAddressOf()), S_OK);
  UINT32 cbUser = 0;
  // Without extra bytes the attribute may be absent or empty; both count as none.
  if (row.cbExtra == 0) {
    EXPECT_TRUE(FAILED(pIn->GetBlobSize(MF_MT_USER_DATA, &cbUser)) || cbUser == 0);
  } else {
    EXPECT_EQ(pIn->GetBlobSize(MF_MT_USER_DATA, &cbUser), S_OK);
    EXPECT_EQ(cbUser, row.cbExtra);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, MftOutputTypeTest,
                         ::testing::Values(FormatRow{16000, 1, 0}, FormatRow{8000, 2, 0},
                                           FormatRow{16000, 1, 2}, FormatRow{44100, 1, 0}),
                         [](const ::testing::TestParamInfo<FormatRow> &info) {
                           // The count of extra bytes keeps the two 16000 Hz mono rows apart:
                           // 16000Hz1Ch0Extra and 16000Hz1Ch2Extra.
                           return std::to_string(info.param.nRate) + "Hz" +
                                  std::to_string(info.param.nChannels) + "Ch" +
                                  std::to_string(info.param.cbExtra) + "Extra";
                         });

// One stream each way; output buffers that hold a second of PCM, or
// samples of the transform's own; attributes a client can read.
TEST_F(MftTypesTest, StreamsAndBuffers) {
  ASSERT_TRUE(m_pMft);
  DWORD dw[4] = {};
  ASSERT_EQ(m_pMft->GetStreamLimits(&dw[0], &dw[1], &dw[2], &dw[3]), S_OK);
  // Minimum and maximum are 1 for input and 1 for output, which adds up to 4.
  EXPECT_EQ(dw[0] + dw[1] + dw[2] + dw[3], 4u);
  ASSERT_EQ(m_pMft->GetStreamCount(&dw[0], &dw[1]), S_OK);
  EXPECT_EQ(dw[0] + dw[1], 2u);
  ASSERT_TRUE(SetTypes(m_pMft.Get()));
  MFT_OUTPUT_STREAM_INFO info = {};
  ASSERT_EQ(m_pMft->GetOutputStreamInfo(0, &info), S_OK);
  // One second of 16-bit mono at 16000 Hz: 16000 * 2 = 32000 bytes.
  EXPECT_GE(info.cbSize, 32000u);
  // The first flag leaves the client the choice to bring its own sample; the second would take
  // that choice away, so it must be clear.
  EXPECT_TRUE(info.dwFlags & MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES);
  EXPECT_FALSE(info.dwFlags & MFT_OUTPUT_STREAM_PROVIDES_SAMPLES);
  ComPtr<IMFAttributes> pAttributes;
  ASSERT_EQ(m_pMft->GetAttributes(pAttributes.GetAddressOf()), S_OK);
  // An absent attribute reads as 0 as well: the transform is synchronous, driven by the client's
  // own calls.
  EXPECT_EQ(MFGetAttributeUINT32(pAttributes.Get(), MF_TRANSFORM_ASYNC, 0), 0u);
}

}  // namespace
