/*
 * Tests two rotated screen rectangles for overlap by turning them into thin three-dimensional
 * boxes. The boxes are built anew from the current fields on each test, so changes between calls
 * take effect.
 */
#include "core/character/intersection/intersection_helper.h"

#include "core/foundation/logger.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/scene/intersection.h"

namespace {

IntersectionOBBox screen_box(const IntersectionHelperData2D& rectangle) {
    Matrix3x3 turn;
    matrix3_from_axis_angle(turn, rectangle.angle * 3.1415927f / 180.0f, 0.0f, 0.0f, 1.0f);
    Matrix4x3 pose;
    for (int32_t i = 0; i < 3; ++i) pose.row(i) = Vector3{turn.m[i][0], turn.m[i][1], turn.m[i][2]};
    // The pose sits at the centre so that the angle turns the rectangle about its middle: x 20 and
    // width 100 give 70.
    pose.position =
        Vector3{rectangle.x + rectangle.width * 0.5f, rectangle.y + rectangle.height * 0.5f, 0.0f};
    IntersectionOBBox box;
    box.set(pose, Vector3{rectangle.width, rectangle.height, 1.0f});
    return box;
}

}  // namespace

bool IntersectionHelperData2D::setup(const ScreenItemRectangle* item, float margin_x, float margin_y) {
    if (!item) return log_error("Can't setup intersection helper: object pointer nul or invalid");
    x = item->x - margin_x;
    y = item->y - margin_y;
    // Twice the margin, because x has already moved left by one: x 10, width 50 and margin 5 give
    // 5 and 60.
    width = item->width + 2.0f * margin_x;
    height = item->height + 2.0f * margin_y;
    angle = item->angle;
    return true;
}

bool IntersectionHelper::test_box2box() const {
    return screen_box(box1).intersects(screen_box(box2));
}

IntersectionHelper& intersection_helper_object() {
    static ListedRecord<IntersectionHelper> object;
    return object.get();
}
