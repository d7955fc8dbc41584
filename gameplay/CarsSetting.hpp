/*
 * Declares the component behind the steps from engine start to driving controls.
 */
#pragma once
// The engine-start and seat-belt buttons of the driving screen.
#include "platform/core/core.hpp"

class CarsSetting : public platform::Component {
public:
    platform::ObjectRef engineStartbtn;
    platform::ObjectRef engineKillVexBtn;
    platform::ObjectRef seatBeltBtn;
    platform::ObjectRef carSeatBelt;
    platform::ObjectRef vexControllerBtn;

    // Filled in on_create; other classes reach the buttons through it and test it for null first.
    static inline platform::Ref<CarsSetting> instance;

    void CarStart();
    void SeatBelt();
    void ShowwCarController();

    static void reflect(platform::TypeBuilder<CarsSetting>& t);
    void on_create() override;
    void on_start() override;
};
