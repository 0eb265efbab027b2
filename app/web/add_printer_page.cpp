// The web interface's "Add Printer" page.
#include "web/add_printer_page.h"

#include "auto_add.h"
#include "model_drivers.h"
#include "pappl_fix/request_guard.h"

#include <pappl/pappl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Serves one form for both showing and adding. A GET shows it empty; a POST reads it, tries to
// create the printer, and either redirects to the new printer's page or shows the form again with
// the refusal and the values as sent. The device field first becomes a URI, then loses the device
// ID behind its "|", must pass the device check, and after that the model is settled. A status
// string carries the outcome: empty is taken to mean that the redirect was sent, other text
// becomes the banner. The option values written into the page are the strings the next POST is
// compared with.
constexpr char kAutoModel[] = "auto";
constexpr int kDefaultSocketPort = 9100;

// Null, which cupsGetOption returns for a field that was not sent, gives "" just as a field of
// blanks does, so callers need to test only for empty.
std::string Trimmed(const char* text)
{
    std::string s = text ? text : "";
    const size_t first = s.find_first_not_of(" \t");
    const size_t last = s.find_last_not_of(" \t");
    // For " ab " first is 1 and last is 2, so two characters are kept. Text of blanks alone has no
    // first, and substr from npos would throw.
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

// What the form sent, and what the page shows again after a refusal.
struct AddForm {
    // ReadForm fills these by position. All are strings, so a changed order here would still
    // compile and mix up the fields.
    std::string name, device, host, port, path, model;
};

// Copies the values into strings, so the result outlives cupsFreeOptions. Inputs the page's script
// has disabled are not sent by the browser and come out as "".
AddForm ReadForm(int count, cups_option_t* form)
{
    auto value = [&](const char* key) { return Trimmed(cupsGetOption(key, count, form)); };
    return {value("printer_name"), value("device_uri"), value("hostname"),
            value("port"),         value("directory"),  value("driver_name")};
}

// The model a new printer gets: the chosen one, or for "auto" the one the device ID names.
std::string ChosenModel(const std::string& chosen, const std::string& uri, const char* deviceId,
                        std::string* why)
{
    if (chosen != kAutoModel)
        return chosen;
    ModelDrivers& drivers = LoadModelDrivers();
    // Null means that no model was found. The refusal then tells a device ID that matched nothing
    // from one that is missing or empty.
    if (const char* found = AutoAddModel(nullptr, uri.c_str(), deviceId, &drivers))
        return found;
    *why = deviceId && *deviceId
               ? "The device reports a model that none of the drivers is for; choose the model."
               : "The device does not report its model; choose the model.";
    return "";
}

// The refusal of papplPrinterCreate in words.
std::string CreateError(int error, const std::string& model)
{
    // Expects the errno that papplPrinterCreate left; values without a case here get the C
    // library's text.
    switch (error) {
    case EEXIST: return "A printer with that name already exists.";
    case EINVAL:
        return "Printer names must start with a letter or underscore and cannot contain "
               "special characters.";
    case EIO: return "The driver " + model + " could not be set up for this device.";
    default: return strerror(error);
    }
}

// Adds the printer; "" when it was added (the client is sent to its page), else why not.
std::string AddPrinter(pappl_client_t* client, const AddForm& form)
{
    // The refusals before papplPrinterCreate leave no printer behind, so the user can correct the
    // form and send it again.
    if (form.name.empty())
        return "Please enter a printer name.";
    std::string why;
    std::string uri = DeviceUriOfForm(form.device, form.host, form.port, form.path, &why);
    if (uri.empty())
        return why;
    std::string deviceId;
    if (const size_t bar = uri.find('|'); bar != std::string::npos) {
        deviceId = uri.substr(bar + 1);
        uri.resize(bar);
    }
    // Checks the bare URI, whether it was built from address or path or came straight from the
    // device field. The reason comes without its full stop.
    if (!DeviceAllowed(uri.c_str(), &why))
        return why + ".";
    const std::string model =
        ChosenModel(form.model, uri, deviceId.empty() ? nullptr : deviceId.c_str(), &why);
    if (model.empty())
        return why;
    // Printer ID 0 lets PAPPL assign the next free one. A missing device ID is passed as null, not
    // as "".
    pappl_printer_t* printer =
        papplPrinterCreate(papplClientGetSystem(client), 0, form.name.c_str(), model.c_str(),
                           deviceId.empty() ? nullptr : deviceId.c_str(), uri.c_str());
    // errno is read here at once, before another library call can overwrite it.
    if (!printer)
        return CreateError(errno, model);
    // Advertised now, as PAPPL's own page does (setting the name registers it).
    char dnssd[256];
    papplPrinterSetDNSSDName(printer, papplPrinterGetDNSSDName(printer, dnssd, sizeof(dnssd)));
    char path[256];
    papplPrinterGetPath(printer, nullptr, path, sizeof(path));
    // The redirect is the whole response. The browser follows it with a GET, so reloading the
    // printer's page does not post the form again.
    papplClientRespondRedirect(client, HTTP_STATUS_FOUND, path);
    return "";
}

// Passed through the void pointer of papplDeviceList. It borrows both pointers, so client and
// string must outlive the listing.
struct DeviceOptions {
    pappl_client_t* client;
    const std::string* chosen;
};

// The option's value takes the device ID along to the POST, where AddPrinter splits it off again;
// without an ID the value ends in "|". After a refusal the whole string must match again for the
// device to stay selected.
bool PutDeviceOption(const char* info, const char* uri, const char* id, void* data)
{
    auto* options = static_cast<DeviceOptions*>(data);
    const std::string value = std::string(uri) + "|" + (id ? id : "");
    papplClientHTMLPuts(options->client, "<option value=\"");
    // URI, ID and description come from the device and may hold quotes or "<". Length 0 means up
    // to the terminating null.
    papplClientHTMLEscape(options->client, value.c_str(), 0);
    papplClientHTMLPuts(options->client, value == *options->chosen ? "\" selected>" : "\">");
    papplClientHTMLEscape(options->client, info, 0);
    papplClientHTMLPuts(options->client, "</option>");
    return false;  // go on listing
}

void PutSelected(pappl_client_t* client, const std::string& value, const std::string& chosen,
                 const std::string& text)
{
    papplClientHTMLPuts(client, "<option value=\"");
    papplClientHTMLEscape(client, value.c_str(), 0);
    papplClientHTMLPuts(client, value == chosen ? "\" selected>" : "\">");
    papplClientHTMLEscape(client, text.c_str(), 0);
    papplClientHTMLPuts(client, "</option>");
}

// The name is used three times: as the key ReadForm looks up, as the input's id, and in
// "row-NAME", by which the script hides the row. Renaming a field means changing all of these.
void PutTextField(pappl_client_t* client, const char* name, const char* label,
                  const char* type, const std::string& value, const std::string& placeholder)
{
    papplClientHTMLPrintf(client,
                          "              <tr id=\"row-%s\"><th><label for=\"%s\">%s:</label></th>"
                          "<td><input type=\"%s\" name=\"%s\" id=\"%s\" value=\"",
                          name, name, label, type, name, name);
    papplClientHTMLEscape(client, value.c_str(), 0);
    papplClientHTMLPuts(client, "\" placeholder=\"");
    papplClientHTMLEscape(client, placeholder.c_str(), 0);
    papplClientHTMLPuts(client, "\"></td></tr>\n");
}

void ShowForm(pappl_client_t* client, const AddForm& form, const std::string& status)
{
    // Nothing of the body may be written if the header could not be sent. A refusal is also
    // answered with status 200, as an ordinary page with a banner.
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0))
        return;
    papplClientHTMLHeader(client, "Add Printer", 0);
    papplClientHTMLPuts(client, "    <div class=\"content\">\n      <div class=\"row\">\n"
                                "        <div class=\"col-12\">\n"
                                "          <h1 class=\"title\">Add Printer</h1>\n");
    if (!status.empty()) {
        papplClientHTMLPuts(client, "          <div class=\"banner\">");
        papplClientHTMLEscape(client, status.c_str(), 0);
        papplClientHTMLPuts(client, "</div>\n");
    }
    // This call also writes the session value that papplClientIsValidForm checks on the POST; a
    // plain form tag in its place would have its submissions refused.
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client, "          <table class=\"form\">\n            <tbody>\n");
    PutTextField(client, "printer_name", "Name", "text", form.name, "Name of printer");
    papplClientHTMLPuts(client, "              <tr><th><label for=\"device_uri\">Device:</label></th>"
                                "<td><select name=\"device_uri\" id=\"device_uri\" required>"
                                "<option value=\"\">Select Device</option>");
    DeviceOptions devices{client, &form.device};
    // File devices have their own entry below, so they are left out of the search. The bit
    // operation yields an int, hence the cast back.
    const auto kinds = static_cast<pappl_devtype_t>(PAPPL_DEVTYPE_ALL & ~PAPPL_DEVTYPE_FILE);
    // The search runs anew whenever the page is shown. A device chosen before but no longer found
    // is not selected, and the list falls back to "Select Device".
    papplDeviceList(kinds, PutDeviceOption, &devices, papplLogDevice,
                    papplClientGetSystem(client));
    // The values "socket" and "file" are the words DeviceUriOfForm tests for.
    PutSelected(client, "socket", form.device, "Network printer by address (AppSocket)");
    PutSelected(client, "file", form.device, "File (a directory or file on this host)");
    papplClientHTMLPuts(client, "</select></td></tr>\n");
    PutTextField(client, "hostname", "Address", "text", form.host, "Host name or IP address");
    PutTextField(client, "port", "Port", "number", form.port, std::to_string(kDefaultSocketPort));
    PutTextField(client, "directory", "Directory or file", "text", form.path,
                 AllowedFileDirectory() + "/out");
    papplClientHTMLPuts(client, "              <tr><th><label for=\"driver_name\">Model:</label></th>"
                                "<td><select name=\"driver_name\" id=\"driver_name\">");
    const ModelDrivers& drivers = LoadModelDrivers();
    // An empty model, as on the first showing, selects the first driver; a posted model stays
    // chosen. front() needs the test for an empty list.
    const std::string chosen =
        form.model.empty() && !drivers.models.empty() ? drivers.models.front()->name : form.model;
    for (const auto& driver : drivers.models)
        PutSelected(client, driver->name, chosen, driver->description);
    PutSelected(client, kAutoModel, chosen, "Auto-detect (the model the device reports)");
    // With "socket" chosen, address and port are shown and the directory is hidden. Hidden inputs
    // are also disabled, else a required but invisible one would block submitting. The port may
    // stay empty because 9100 then applies. show() runs once at load to fit the selection kept
    // after a refusal.
    papplClientHTMLPuts(
        client,
        "</select></td></tr>\n"
        "              <tr><th></th><td><input type=\"submit\" value=\"Add Printer\"></td></tr>\n"
        "            </tbody>\n          </table>\n          </form>\n"
        "          <script>(function () {\n"
        "  var form = document.forms['form'], device = form['device_uri'];\n"
        "  function show() {\n"
        "    var rows = {hostname: 'socket', port: 'socket', directory: 'file'};\n"
        "    for (var name in rows) {\n"
        "      var on = device.value == rows[name];\n"
        "      document.getElementById('row-' + name).style.display = on ? '' : 'none';\n"
        "      form[name].disabled = !on;\n"
        "      form[name].required = on && name != 'port';\n"
        "    }\n"
        "  }\n"
        "  device.onchange = show;\n"
        "  show();\n"
        "})();</script>\n"
        "        </div>\n      </div>\n    </div>\n");
    papplClientHTMLFooter(client);
}

}  // namespace

std::string DeviceUriOfForm(const std::string& device, const std::string& hostField,
                            const std::string& portField, const std::string& path,
                            std::string* why)
{
    // "HOST:PORT" typed in the address field (one colon: not an IPv6 address).
    std::string host = hostField, port = portField;
    const size_t colon = host.find(':');
    // "lab:9101" with an empty port field becomes host "lab" and port "9101"; "fe80::1" has a
    // second colon and stays whole.
    if (port.empty() && colon != std::string::npos &&
        host.find(':', colon + 1) == std::string::npos) {
        port = host.substr(colon + 1);
        host.resize(colon);
    }
    if (device.empty()) {
        *why = "Please select a device.";
        return "";
    }
    if (device == "socket") {
        // These characters would end the host part of a URI or split it, so "lab/x" is refused
        // instead of changing the URI's meaning.
        if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos) {
            *why = "Please enter the printer's host name or IP address.";
            return "";
        }
        int number = kDefaultSocketPort;
        if (!port.empty()) {
            char* end = nullptr;
            const long value = strtol(port.c_str(), &end, 10);
            // strtol stops at the first character that is no digit, so "91x" leaves end at "x" and
            // is refused. A number too large for long is clamped to its limit and fails the range
            // test.
            if (*end || value < 1 || value > 65535) {
                *why = "The port must be a number from 1 to 65535.";
                return "";
            }
            number = static_cast<int>(value);
        }
        const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
        return "socket://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(number);
    }
    if (device == "file") {
        if (path.empty() || path.front() != '/') {
            *why = "Please enter the full path of a directory or file (starting with /).";
            return "";
        }
        return "file://" + path;
    }
    // The URI of a found device still has its "|ID" here; AddPrinter takes it apart.
    return device;
}

void ShowAddPrinterPage(pappl_client_t* client)
{
    // On false PAPPL has already answered the client, so nothing more may be sent.
    if (!papplClientHTMLAuthorize(client))
        return;
    AddForm form;
    std::string status;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        cups_option_t* options = nullptr;
        const int count = papplClientGetForm(client, &options);
        if (count == 0) {
            // For this and the next refusal the form stays unread, so the page comes back with
            // empty fields.
            status = "Invalid form data.";
        } else if (!papplClientIsValidForm(client, count, options)) {
            status = "Invalid form submission.";
        } else {
            form = ReadForm(count, options);
            status = AddPrinter(client, form);
            if (status.empty()) {
                // This return skips the common release below, so the options are freed here as
                // well.
                cupsFreeOptions(count, options);
                return;  // sent to the new printer's page
            }
        }
        cupsFreeOptions(count, options);
    }
    ShowForm(client, form, status);
}
