/*
 * Makes the guide object reachable from Lua scripts through luabind. The last function adds a
 * callback to the script API registrations; when the callback is given a Lua state, it fetches the
 * guide instance and has it bind its class and publish itself as a global. Scripts then share that
 * one C++ object and cannot make their own, because no constructor is bound.
 */
#include <luabind/luabind.hpp>
#include <string>

#include "core/foundation/logger.h"
#include "core/script/script_api_registry.h"
#include "core/script/xml_data.h"

namespace {

const char* xml_data_class(const XmlData&) {
    return "XmlData";
}

void register_guide(lua_State* state) {
    XmlData* guide = XmlData::instance();
    if (!guide) {
        log_error("XmlData: no guide object to register");
        return;
    }
    guide->register_script_class(state);
}

std::string guide_toc_header(const XmlData& guide) {
    return guide.toc_header();
}

}  // namespace

void XmlData::register_script_class(lua_State* state) {
    // Closing comes first, so the scripts of this state begin with a closed guide.
    close();
    luabind::module(state)[luabind::class_<XmlData>("XmlData")
                               .def("classof", &xml_data_class)
                               .def("open", &XmlData::open)
                               .def("close", &XmlData::close)
                               .def("getChptrCount", &XmlData::chapter_count)
                               .def("getPageCountInChptr", &XmlData::page_count_in_chapter)
                               .def("getTextCount", &XmlData::text_count)
                               .def("getText", &XmlData::text)
                               .def("getHeader", &XmlData::header)
                               .def("getImgCountInPage", &XmlData::image_count)
                               .def("getImgName", &XmlData::image_name)
                               .def("getImgPos", &XmlData::image_position)
                               .def("getImgStyle", &XmlData::image_style)
                               .def("getTocHeader", &guide_toc_header)
                               .def("getTocText", &XmlData::toc_text)
                               .def("getTocTextCount", &XmlData::toc_text_count)];
    // A raw pointer gives Lua no ownership: garbage collection leaves the object alone, and it
    // must outlive the scripts that use the global.
    luabind::globals(state)["SGuide"] = this;
}

void add_xml_data_script_registration() {
    add_script_api_registration(kApiXmlData, &register_guide);
}
