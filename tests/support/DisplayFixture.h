// A form with an image list and a drawing area bound to it, as the intro's window has them: the
// fixture the display, sprite and slicing tests share. The display is not initialised.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "toolkit/DXDraw.h"
#include "toolkit/DXImageList.h"
#include "toolkit/Forms.h"

class DisplayFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TForm>(TFormDescription{});
        images = form->Own(std::make_unique<TDXImageList>(form.get()));
        draw = form->Own(std::make_unique<TDXDraw>(form.get()));
        images->SetDXDraw(draw);
    }
    // Components and window go with the form, before the next test's.
    void TearDown() override { form.reset(); }

    std::unique_ptr<TForm> form;
    TDXImageList* images = nullptr;
    TDXDraw* draw = nullptr;
};
