// Exports this session's window list on the session bus for Drivane, and lets it raise and focus
// a window. The interface is described in ../README.md. A Wayland client cannot learn where
// windows are, who owns them or which one is in front; the compositor can, so it answers here.
'use strict';

const {Gio, GLib, Meta} = imports.gi;
const Main = imports.ui.main;

const BUS_NAME = 'org.drivane.Windows';
const OBJECT_PATH = '/org/drivane/Windows';
const INTERFACE_VERSION = 1;

const INTERFACE_XML = `
<node>
  <interface name="org.drivane.Windows">
    <method name="GetWindows">
      <arg type="aa{sv}" direction="out" name="windows"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="id"/>
    </method>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

const WINDOW_TYPES = new Map([
    [Meta.WindowType.NORMAL, 'normal'],
    [Meta.WindowType.DESKTOP, 'desktop'],
    [Meta.WindowType.DOCK, 'dock'],
    [Meta.WindowType.DIALOG, 'dialog'],
    [Meta.WindowType.MODAL_DIALOG, 'modal-dialog'],
    [Meta.WindowType.TOOLBAR, 'toolbar'],
    [Meta.WindowType.MENU, 'menu'],
    [Meta.WindowType.UTILITY, 'utility'],
    [Meta.WindowType.SPLASHSCREEN, 'splashscreen'],
    [Meta.WindowType.DROPDOWN_MENU, 'dropdown-menu'],
    [Meta.WindowType.POPUP_MENU, 'popup-menu'],
    [Meta.WindowType.TOOLTIP, 'tooltip'],
    [Meta.WindowType.NOTIFICATION, 'notification'],
    [Meta.WindowType.COMBO, 'combo'],
    [Meta.WindowType.DND, 'dnd'],
    [Meta.WindowType.OVERRIDE_OTHER, 'override-other'],
]);

function rectangle(rect) {
    return new GLib.Variant('(iiii)', [rect.x, rect.y, rect.width, rect.height]);
}

function describe(window, stacking, focused) {
    return {
        'id': new GLib.Variant('t', window.get_id()),
        'pid': new GLib.Variant('i', window.get_pid()),
        'title': new GLib.Variant('s', window.get_title() ?? ''),
        'wm-class': new GLib.Variant('s', window.get_wm_class() ?? ''),
        'type': new GLib.Variant('s', WINDOW_TYPES.get(window.get_window_type()) ?? 'other'),
        'client': new GLib.Variant(
            's', window.get_client_type() === Meta.WindowClientType.WAYLAND ? 'wayland' : 'x11'),
        'frame': rectangle(window.get_frame_rect()),
        'buffer': rectangle(window.get_buffer_rect()),
        'stacking': new GLib.Variant('u', stacking),
        'focus': new GLib.Variant('b', window === focused),
        'minimized': new GLib.Variant('b', window.minimized),
    };
}

class WindowList {
    get Version() {
        return INTERFACE_VERSION;
    }

    // Front to back: 'stacking' 0 is the topmost window.
    GetWindows() {
        const windows = global.get_window_actors()
            .map(actor => actor.get_meta_window())
            .filter(window => window !== null);
        const ordered = global.display.sort_windows_by_stacking(windows).reverse();
        const focused = global.display.get_focus_window();
        return ordered.map((window, index) => describe(window, index, focused));
    }

    ActivateAsync([id], invocation) {
        const window = global.get_window_actors()
            .map(actor => actor.get_meta_window())
            .find(candidate => candidate !== null && candidate.get_id() === id);
        if (window === undefined) {
            invocation.return_dbus_error(
                'org.drivane.Windows.Error.NoSuchWindow', `no window with id ${id}`);
            return;
        }
        // Switches workspace, unminimizes, raises and focuses, and leaves the overview.
        Main.activateWindow(window, global.get_current_time());
        invocation.return_value(null);
    }
}

class Extension {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, new WindowList());
        this._exported.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(
            Gio.DBus.session, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._nameId);
        this._exported.unexport();
        this._exported = null;
    }
}

function init() {
    return new Extension();
}
